// The memory inventory: one module per memory device of a system memory
// array, located through the maker's OEM records or the device locator, and an
// index that lists the modules by location.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "smbios/record.h"
#include "smbios/text.h"
#include "tavcommon.h"

extern "C" {

SmbMemModule *gMemoryMod[SMB_MEM_SLOTS];
uint32_t memCount;
uint8_t *gMemTag;
int (*gWriteMemoduleMem)(SmbMemModule *module);

const SmbCodePair SmbMemFormFactorTable[7] = {
    {0x03, 5}, {0x08, 7}, {0x09, 8}, {0x0C, 10}, {0x0D, 9}, {0x0E, 11}, {0x0F, 12},
};

const SmbCodePair SmbMemTypeDetailTable[6] = {
    {1u << 3, 3}, {1u << 7, 7}, {1u << 9, 9}, {1u << 13, 13}, {1u << 14, 14}, {1u << 12, 12},
};

}  // extern "C"

namespace tav::smbios {
namespace {

constexpr uint8_t kMemoryArrayType = 16;
constexpr uint8_t kMemoryDeviceType = 17;
constexpr uint8_t kOemLocationType = 0xCA;
constexpr uint8_t kOemDeviceType = 0xE8;
constexpr uint8_t kSystemMemory = 3;
constexpr uint8_t kFormDimm = 0x09;
constexpr uint8_t kFormFbDimm = 0x0F;
constexpr uint16_t kNonVolatile = 1u << 12;

struct Location {
    uint64_t processor, slot, socket;
};

std::optional<Location> memory_location(uint16_t device_handle) {
    auto record = first_record_of_type(
        kOemLocationType, [device_handle](const Record &r) { return r.word_if_present(0x04) == device_handle; });
    if (!record) return std::nullopt;
    uint8_t processor = record->length() > 8 ? record->byte(0x08) : 0xFF;
    uint8_t slot = record->byte(0x06, 0xFF);
    return Location{processor == 0xFF ? 0u : processor, slot == 0xFF ? 0u : slot, record->byte(0x07)};
}

uint64_t device_size_kb(const Record &device) {
    uint16_t size = device.word(0x0C);
    if (size & 0x8000) return size & 0x7FFF;
    if ((size & 0x7FFF) == 0x7FFF) return uint64_t{device.dword(0x1C)} * 1024;
    return uint64_t{size & 0x7FFFu} * 1024;
}

// Calls visit(array instance, device instance, device) for every memory
// device of every system memory array, in the order the inventory lists them.
template <typename Visit>
void for_each_system_memory_device(Visit visit) {
    unsigned array_instance = 0;
    bool go_on = true;
    for_each_record_of_type(kMemoryArrayType, [&](const Record &array) {
        unsigned a = array_instance++;
        if (array.byte(0x05) != kSystemMemory) return true;
        unsigned device_instance = 0;
        for_each_record_of_type(kMemoryDeviceType, [&](const Record &device) {
            unsigned d = device_instance++;
            if (device.word_if_present(0x04) != array.handle()) return true;
            go_on = visit(a, d, device);
            return go_on;
        });
        return go_on;
    });
}

uint64_t form_factor_code(const Record &device) {
    uint8_t form = device.byte(0x0E), memory_type = device.byte(0x12);
    for (const SmbCodePair &row : SmbMemFormFactorTable) {
        if (row.key != form) continue;
        if (form == kFormDimm) {
            switch (memory_type) {
                case 0x12:
                    return 13;
                case 0x13:
                    return 14;
                case 0x18:
                    return 15;
                case 0x19:
                    return 16;
                case 0x1A:
                    return 19;
                default:
                    return 1;
            }
        }
        if (form == kFormFbDimm) return memory_type == 0x14 ? 17 : memory_type == 0x18 ? 18 : 1;
        return row.code;
    }
    return 1;
}

uint64_t type_detail_code(uint16_t detail) {
    uint64_t code = 1;
    for (const SmbCodePair &row : SmbMemTypeDetailTable)
        if (row.key & detail) code = row.code;
    return code;
}

bool efi_listing_present() {
    int fd = open("/sys/firmware/efi/systab", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    close(fd);
    return true;
}

void fill_module(SmbMemModule *module, unsigned array_instance, unsigned device_instance, const Record &device,
                 unsigned m) {
    memset(module, 0, sizeof *module);
    module->slotNumber = array_instance;
    module->dimmNumber = device_instance + 1u;
    if (auto where = memory_location(device.handle())) {
        module->procNumber = where->processor;
        module->slotNumber = where->slot;
        module->dimmNumber = where->socket;
    } else {
        const char *locator = device.string_field(0x10);
        int number = 0;
        if (ParseNumFromString(locator, "SLOT", &number)) module->slotNumber = static_cast<uint64_t>(number);
        if (ParseNumFromString(locator, "PROC", &number)) module->procNumber = static_cast<uint64_t>(number);
        if (ParseNumFromString(locator, "DIMM", &number)) module->dimmNumber = static_cast<uint64_t>(number);
    }
    module->sizeKB = device_size_kb(device);
    if (uint16_t speed = device.word(0x15)) {
        module->cycleTime = 1000u / speed;
        module->speedMHz = speed;
    }
    if (uint16_t configured = device.word(0x20)) module->configuredSpeed = configured;
    module->ranks = device.byte(0x1B) & 0x0F;
    module->formFactor = form_factor_code(device);
    const uint16_t detail = device.word(0x13);
    module->typeDetail = type_detail_code(detail);

    // The maker's record is taken by position, not searched by handle.
    auto oem = record_by_type(kOemDeviceType, m);
    if (oem && oem->word_if_present(0x04) == device.handle()) {
        uint8_t flags = oem->byte(0x06);
        module->oemKind = (flags & 2) ? 1 : (flags & 1) ? 3 : 2;
        if ((flags & 0x0C) == 0x0C) module->typeDetail = 15;
        if ((detail & kNonVolatile) && efi_listing_present()) module->typeDetail = 12;
        module->oemValue1 = oem->word(0x0A);
        module->oemValue2 = oem->word(0x0C);
    }
    if (module->oemKind == 3) copy_text(module->partNumber, device.string_field(0x1A));
}

// Lists slot numbers by location with the exchange sort the consumers expect.
bool build_index() {
    free(gMemTag);
    gMemTag = static_cast<uint8_t *>(malloc(memCount == 0 ? 1 : memCount));
    if (gMemTag == nullptr) return false;
    for (uint32_t i = 0; i < memCount; ++i) gMemTag[i] = static_cast<uint8_t>(i);
    for (uint32_t i = 0; i < memCount; ++i) {
        for (uint32_t j = i + 1; j < memCount; ++j) {
            if (cmpMemEntry(gMemoryMod[gMemTag[i]], gMemoryMod[gMemTag[j]]) > 0) {
                uint8_t t = gMemTag[i];
                gMemTag[i] = gMemTag[j];
                gMemTag[j] = t;
            }
        }
    }
    return true;
}

int parse_memory() {
    memCount = 0;
    if (!IsSMBIOSAvailable() || !has_record_of_type(kMemoryArrayType)) return 0;
    for_each_system_memory_device([](unsigned a, unsigned d, const Record &device) {
        const uint32_t m = memCount;
        if (m == SMB_MEM_SLOTS) return false;  // every slot is taken
        SmbMemModule *&slot = gMemoryMod[m];
        if (slot == nullptr) slot = static_cast<SmbMemModule *>(malloc(sizeof(SmbMemModule)));
        if (slot == nullptr) return true;
        fill_module(slot, a, d, device, m);
        unsigned generation = table_generation();
        if (gWriteMemoduleMem != nullptr) gWriteMemoduleMem(slot);
        ++memCount;
        return generation == table_generation();  // the hook may have released the table
    });
    return build_index() ? 1 : 0;
}

}  // namespace
}  // namespace tav::smbios

extern "C" {

int SmbParseMemRecords(void) { return tav::smbios::parse_memory(); }

int SmbGetTotalMemory(uint32_t *total_kb) {
    using tav::smbios::Record;
    if (!IsSMBIOSAvailable() || !tav::smbios::has_record_of_type(tav::smbios::kMemoryArrayType)) return 0;
    uint32_t total = 0;
    tav::smbios::for_each_system_memory_device([&](unsigned, unsigned, const Record &device) {
        total += static_cast<uint32_t>(tav::smbios::device_size_kb(device));  // wraps past 4 TiB
        return true;
    });
    if (total_kb != nullptr) *total_kb = total;
    return 1;
}

int SmbFindMemoryLocation(int handle, uint64_t *processor, uint64_t *slot, uint64_t *socket) {
    if (!IsSMBIOSAvailable()) return 0;
    auto where = tav::smbios::memory_location(static_cast<uint16_t>(handle));
    if (!where) return 0;
    if (processor != nullptr) *processor = where->processor;
    if (slot != nullptr) *slot = where->slot;
    if (socket != nullptr) *socket = where->socket;
    return 1;
}

int64_t cmpMemEntry(SmbMemModule *x, SmbMemModule *y) {
    uint64_t difference = x->procNumber - y->procNumber;
    if (difference == 0) difference = x->slotNumber - y->slotNumber;
    if (difference == 0) difference = x->dimmNumber - y->dimmNumber;
    return static_cast<int64_t>(difference);
}

}  // extern "C"
