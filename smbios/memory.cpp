// The memory inventory: one module per memory device of a system memory
// array, located through the maker's OEM records or the device locator, and an
// index that lists the modules by location; the total, and the ECC test.
#include "smbios/memory.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "smbios/copy_text.h"
#include "smbios/layouts.h"
#include "smbios/record.h"
#include "tavcommon.h"
#include "util/keyword_number.h"
#include "util/null_argument.h"

namespace tav::smbios {
namespace {

namespace mem_array = memory_array;
namespace dev = memory_device;
namespace location = oem_memory_location;

// The location structure's answer, with or without a table.
std::optional<MemoryLocation> location_of(uint16_t device_handle) {
    auto record = first_record_of_type(location::kType, [device_handle](const Record &r) {
        return r.word_if_present(location::kDeviceHandle) == device_handle;
    });
    if (!record) return std::nullopt;
    uint8_t processor = record->byte(location::kProcessor, kNoNumber);
    uint8_t slot = record->byte(location::kSlot, kNoNumber);
    return MemoryLocation{processor == kNoNumber ? 0u : processor, slot == kNoNumber ? 0u : slot,
                          record->byte(location::kSocket)};
}

// A word of 0x8200 is 512 KB and 0x4000 is 16384 MB, or 16777216 KB. For 0x7FFF the extended size
// counts, widened to 64 bits first because its product with 1024 can exceed 32 bits.
uint64_t device_size_kb(const Record &device) {
    uint16_t word = device.word(dev::kSize);
    uint64_t size = word & dev::kSizeMask;
    if (word & dev::kSizeInKb) return size;
    if (size == dev::kSizeExtended) return uint64_t{device.dword(dev::kExtendedSize)} * 1024;
    return size * 1024;
}

// Calls visit(array instance, device instance, device) for every memory
// device of every system memory array, in the order the inventory lists them.
template <typename Visit>
void for_each_system_memory_device(Visit visit) {
    // Counts every array, including those skipped for their use, so the number is the array's
    // place among all of them.
    unsigned array_instance = 0;
    // Carries the visitor's false out of the inner walk, so that the outer one stops too.
    bool go_on = true;
    for_each_record_of_type(mem_array::kType, [&](const Record &memory) {
        unsigned a = array_instance++;
        if (memory.byte(mem_array::kUse) != mem_array::kSystemMemory) return true;
        unsigned device_instance = 0;
        for_each_record_of_type(dev::kType, [&](const Record &device) {
            // Starts again at 0 for each array but also counts devices of other arrays. If devices
            // 0 to 3 belong to the first array and 4 to 7 to the second, the second array's visits
            // get 4 to 7.
            unsigned d = device_instance++;
            if (device.word_if_present(dev::kArrayHandle) != memory.handle()) return true;
            go_on = visit(a, d, device);
            return go_on;
        });
        return go_on;
    });
}

// A form without a row gives kFormOther whatever its memory type. Form 0x0D takes its row's code,
// 9, while 0x09 with memory type 0x1A gives 19.
uint64_t form_factor_code(const Record &device) {
    uint8_t form = device.byte(dev::kFormFactor), memory_type = device.byte(dev::kMemoryType);
    for (const SmbCodePair &row : SmbMemFormFactorTable) {
        if (row.key != form) continue;
        if (form == dev::kFormDimm) {
            switch (memory_type) {
                case dev::kTypeDdr:
                    return codes::kFormDdrDimm;
                case dev::kTypeDdr2:
                    return codes::kFormDdr2Dimm;
                case dev::kTypeDdr3:
                    return codes::kFormDdr3Dimm;
                case dev::kTypeFbd2:
                    return codes::kFormFbd2Dimm;
                case dev::kTypeDdr4:
                    return codes::kFormDdr4Dimm;
                default:
                    return codes::kFormOther;
            }
        }
        if (form == dev::kFormFbDimm) {
            if (memory_type == dev::kTypeDdr2FbDimm) return codes::kFormDdr2FbDimm;
            return memory_type == dev::kTypeDdr3 ? codes::kFormDdr3FbDimm : codes::kFormOther;
        }
        return row.code;
    }
    return codes::kFormOther;
}

// The loop does not stop at a match: 0x1080 has bits 7 and 12 set, so the code becomes 7 and then
// 12. With no listed bit set it stays kDetailOther.
uint64_t type_detail_code(uint16_t detail) {
    uint64_t code = codes::kDetailOther;
    for (const SmbCodePair &row : SmbMemTypeDetailTable)
        if (row.key & detail) code = row.code;
    return code;
}

// Only whether the listing can be opened counts; its content is not read, and a listing that may
// not be opened is taken as absent.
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
    if (auto where = location_of(device.handle())) {
        module->procNumber = where->processor;
        module->slotNumber = where->slot;
        module->dimmNumber = where->socket;
    } else {
        const char *locator = device.string_field(dev::kDeviceLocator);
        if (auto number = number_after_keyword(locator, "SLOT")) module->slotNumber = static_cast<uint64_t>(*number);
        if (auto number = number_after_keyword(locator, "PROC")) module->procNumber = static_cast<uint64_t>(*number);
        if (auto number = number_after_keyword(locator, "DIMM")) module->dimmNumber = static_cast<uint64_t>(*number);
    }
    module->sizeKB = device_size_kb(device);
    if (uint16_t speed = device.word(dev::kSpeed)) {
        module->cycleTime = 1000u / speed;
        module->speedMHz = speed;
    }
    if (uint16_t configured = device.word(dev::kConfiguredSpeed)) module->configuredSpeed = configured;
    module->ranks = device.byte(dev::kAttributes) & dev::kRankMask;
    module->formFactor = form_factor_code(device);
    const uint16_t detail = device.word(dev::kTypeDetail);
    module->typeDetail = type_detail_code(detail);

    // The maker's record is taken by position, not searched by handle.
    namespace oem_dev = oem_memory_device;
    auto oem = record_by_type(oem_dev::kType, m);
    if (oem && oem->word_if_present(oem_dev::kDeviceHandle) == device.handle()) {
        uint8_t flags = oem->byte(oem_dev::kFlags);
        module->oemKind = (flags & oem_dev::kFlagKind1)   ? codes::kOemKind1
                          : (flags & oem_dev::kFlagKind3) ? codes::kOemKind3
                                                          : codes::kOemKind2;
        if ((flags & oem_dev::kFlagsDetail15) == oem_dev::kFlagsDetail15) module->typeDetail = codes::kDetailOem;
        if ((detail & dev::kDetailNonVolatile) && efi_listing_present()) module->typeDetail = codes::kDetailNonVolatile;
        module->oemValue1 = oem->word(oem_dev::kValue1);
        module->oemValue2 = oem->word(oem_dev::kValue2);
    }
    if (module->oemKind == codes::kOemKind3) copy_text(module->partNumber, device.string_field(dev::kPartNumber));
}

// Lists slot numbers by location with the exchange sort the consumers expect.
bool build_index() {
    free(gMemTag);
    gMemTag = static_cast<uint8_t *>(malloc(memCount == 0 ? 1 : memCount));
    if (gMemTag == nullptr) return false;
    for (uint32_t i = 0; i < memCount; ++i) gMemTag[i] = static_cast<uint8_t>(i);
    for (uint32_t i = 0; i < memCount; ++i) {
        for (uint32_t j = i + 1; j < memCount; ++j) {
            if (compare_modules(gMemoryMod[gMemTag[i]], gMemoryMod[gMemTag[j]]) > 0) {
                uint8_t t = gMemTag[i];
                gMemTag[i] = gMemTag[j];
                gMemTag[j] = t;
            }
        }
    }
    return true;
}

}  // namespace

bool parse_memory() {
    memCount = 0;
    if (!table_available() || !has_record_of_type(mem_array::kType)) return false;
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
    return build_index();
}

std::optional<uint32_t> total_memory_kb() {
    if (!table_available() || !has_record_of_type(memory_array::kType)) return std::nullopt;
    uint32_t total = 0;
    for_each_system_memory_device([&](unsigned, unsigned, const Record &device) {
        total += static_cast<uint32_t>(device_size_kb(device));  // wraps past 4 TiB
        return true;
    });
    return total;
}

std::optional<MemoryLocation> memory_location(uint16_t device_handle) {
    if (!table_available()) return std::nullopt;
    return location_of(device_handle);
}

bool ecc_supported() {
    if (!table_available()) return false;
    return first_record_of_type(memory_array::kType,
                                [](const Record &memory) {
                                    return memory.byte(memory_array::kUse) == memory_array::kSystemMemory &&
                                           memory.byte(memory_array::kErrorCorrection) > memory_array::kNoCorrection;
                                })
        .has_value();
}

int64_t compare_modules(const SmbMemModule *x, const SmbMemModule *y) {
    if (x == nullptr || y == nullptr) return null_order(x, y);
    uint64_t difference = x->procNumber - y->procNumber;
    if (difference == 0) difference = x->slotNumber - y->slotNumber;
    if (difference == 0) difference = x->dimmNumber - y->dimmNumber;
    return static_cast<int64_t>(difference);
}

}  // namespace tav::smbios
