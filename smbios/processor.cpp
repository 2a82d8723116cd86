// The processor inventory: one entry per populated central processor socket,
// its co-processor entry, and one entry per cache level it names.
#include <cstdlib>
#include <cstring>

#include "smbios/record.h"
#include "smbios/text.h"
#include "tavcommon.h"

extern "C" {
SmbCpuEntry *gCpu_tbl[SMB_CPU_SLOTS];
SmbFpuEntry *gFpu_tbl[SMB_FPU_SLOTS];
SmbCacheEntry *gCache_tbl[SMB_CACHE_SLOTS];
}

namespace tav::smbios {
namespace {

constexpr uint8_t kProcessorType = 4;
constexpr uint8_t kOemProcessorType = 0xC5;
constexpr uint8_t kCentralProcessor = 3;
constexpr uint8_t kSocketPopulated = 0x40;
constexpr uint16_t kNoHandle = 0xFFFF;
constexpr size_t kManufacturerChars = 91;
constexpr size_t kCacheHandleOffsets[] = {0x1A, 0x1C, 0x1E};

uint8_t status_code(uint8_t status) {
    switch (status & 7) {
        case 1:
        case 4:
            return 2;
        case 2:
        case 3:
            return 5;
        case 0:
            return 4;
        default:
            return 1;
    }
}

uint8_t vendor_code(const char *manufacturer) {
    char upper[kManufacturerChars + 1];
    copy_text(upper, manufacturer);
    strupr(upper);
    if (strstr(upper, "INTEL") != nullptr) return 2;
    if (strstr(upper, "AMD") != nullptr) return 3;
    if (strstr(upper, "CYRIX") != nullptr) return 4;
    if (strstr(upper, "TI") != nullptr) return 5;
    return 1;
}

const char *coprocessor_name(uint8_t family) {
    if (family == 0x09 || family == 0x0A) return "80387";
    if ((family >= 0x0B && family <= 0x11) || (family >= 0xB0 && family <= 0xB3) || family == 0x82 || family == 0x84 ||
        family == 0xAA || family == 0xB5 || family == 0xBB || family == 0xCE)
        return "FPU";
    return "Unknown";
}

// The entry already in a slot is reused, so that repeated inventories do
// not leak the entries of earlier ones; a new one is zeroed.
template <typename Entry>
Entry *slot_entry(Entry *&slot) {
    if (slot == nullptr)
        slot = static_cast<Entry *>(calloc(1, sizeof(Entry)));
    else
        memset(slot, 0, sizeof(Entry));
    return slot;
}

std::optional<Record> oem_processor_record(uint16_t handle) {
    return first_record_of_type(kOemProcessorType,
                                [handle](const Record &record) { return record.word_if_present(0x04) == handle; });
}

void parse_cache(const std::optional<Record> &cache, SmbCacheEntry *entry, uint64_t cpu_index) {
    uint8_t configuration = cache ? cache->byte(0x05) : 0;
    uint8_t mode = cache ? cache->byte(0x06) : 0;
    uint16_t installed = cache ? cache->word(0x09) : 0;
    entry->cpuIndex = cpu_index;
    entry->level = static_cast<uint8_t>((configuration & 7) + 1);
    entry->sizeKB = (installed & 0x7FFFu) * ((installed & 0x8000u) ? 64u : 1u);
    entry->speed = cache ? cache->byte(0x0F) : 0;
    entry->status = 1;
    switch (mode & 3) {
        case 0:
            entry->writePolicy = 3;
            break;
        case 1:
            entry->writePolicy = 2;
            break;
        default:
            entry->writePolicy = 1;
            break;
    }
}

void fill_cpu(SmbCpuEntry *cpu, const Record &p, unsigned n, unsigned socket) {
    const uint8_t family = p.byte(0x06);
    cpu->cpuIndex = n;
    copy_text(cpu->familyName, FindProcName(family));
    const char *version = p.string_field(0x10);
    copy_text(cpu->name, version[0] == '\0' || strcmp(version, " ") == 0 ? cpu->familyName : version);
    cpu->currentSpeed = p.word(0x16);
    cpu->maxSpeed = p.word(0x14);
    cpu->externalClock = p.word(0x12);
    cpu->status = status_code(p.byte(0x18));
    cpu->procNumber = n + 1;
    cpu->slot = 0;

    if (auto oem = oem_processor_record(p.handle())) {
        uint8_t slot = oem->byte(0x08, 0xFF);
        if (slot != 0xFF) cpu->slot = slot;
    } else {
        const char *designation = p.string_field(0x04);
        int number = 0;
        if (ParseNumFromString(designation, "SLOT", &number)) cpu->slot = static_cast<uint64_t>(number);
        if (ParseNumFromString(designation, "Proc", &number)) cpu->procNumber = static_cast<uint64_t>(number);
    }

    cpu->stepping = p.byte(0x08) & 0x0F;
    cpu->socketIndex = static_cast<uint8_t>(socket);
    cpu->reserved1 = 0xFF;
    cpu->vendor = vendor_code(p.string_field(0x07));
    if (p.length() > 32) {
        cpu->coreCount = p.byte(0x23);
        cpu->threadCount = p.byte(0x25);
    }
}

int parse_processors() {
    if (!IsSMBIOSAvailable() || !has_record_of_type(kProcessorType)) return 0;
    unsigned n = 0, f = 0, k = 0, socket = 0;
    for_each_record_of_type(kProcessorType, [&](const Record &p) {
        if (n == SMB_CPU_SLOTS) return false;  // the table is full: no later processor fits
        if (p.byte(0x05) != kCentralProcessor) return true;
        if ((p.byte(0x18) & kSocketPopulated) == 0) {
            ++socket;
            return true;
        }
        SmbCpuEntry *cpu = slot_entry(gCpu_tbl[n]);
        if (cpu == nullptr) {
            ++socket;
            return true;
        }
        fill_cpu(cpu, p, n, socket);

        if (SmbFpuEntry *fpu = f < SMB_FPU_SLOTS ? slot_entry(gFpu_tbl[f]) : nullptr) {
            fpu->cpuIndex = n;
            copy_text(fpu->name, coprocessor_name(p.byte(0x06)));
            fpu->speed = p.word(0x16);
            fpu->status = 2;
            ++f;
        }

        // A structure too old to name caches names none.
        for (size_t offset : kCacheHandleOffsets) {
            uint16_t handle = p.word(offset, kNoHandle);
            if (handle == kNoHandle || k == SMB_CACHE_SLOTS) continue;
            auto cache = record_by_handle(handle);
            if (!cache || (cache->word(0x09) & 0x7FFF) == 0) continue;
            if (SmbCacheEntry *entry = slot_entry(gCache_tbl[k])) {
                parse_cache(cache, entry, n);
                ++k;
            }
        }
        ++n;
        ++socket;
        return true;
    });
    return 1;
}

}  // namespace
}  // namespace tav::smbios

using tav::smbios::Record;

extern "C" {

int SmbParseProcRecords(void) { return tav::smbios::parse_processors(); }

uint8_t *FindZynProcRec(int handle) {
    if (!IsSMBIOSAvailable()) return nullptr;
    auto found = tav::smbios::oem_processor_record(static_cast<uint16_t>(handle));
    return found ? found->data() : nullptr;
}

void ParseCache(uint8_t *cache_record, SmbCacheEntry *entry, uint64_t cpu_index) {
    if (entry == nullptr) return;
    tav::smbios::parse_cache(Record::at(cache_record), entry, cpu_index);
}

}  // extern "C"
