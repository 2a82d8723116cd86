// The processor inventory: one entry per populated central processor socket,
// its co-processor entry, and one entry per cache level it names.
#include "smbios/processor.h"

#include <cstdlib>
#include <cstring>

#include "smbios/copy_text.h"
#include "smbios/layouts.h"
#include "smbios/record.h"
#include "tavcommon.h"
#include "util/case_fold.h"
#include "util/keyword_number.h"

namespace tav::smbios {
namespace {

namespace p = processor;
namespace c = cache;

constexpr size_t kManufacturerChars = 91;

uint8_t status_code(uint8_t status) {
    switch (status & p::kStatusMask) {
        case p::kStatusEnabled:
        case p::kStatusIdle:
            return codes::kCpuEnabled;
        case p::kStatusDisabledByUser:
        case p::kStatusDisabledByFirmware:
            return codes::kCpuDisabled;
        case p::kStatusUnknown:
            return codes::kCpuUnknown;
        default:
            return codes::kCpuOther;
    }
}

uint8_t vendor_code(const char *manufacturer) {
    char upper[kManufacturerChars + 1];
    copy_text(upper, manufacturer);
    to_upper_case(upper);
    if (strstr(upper, "INTEL") != nullptr) return codes::kVendorIntel;
    if (strstr(upper, "AMD") != nullptr) return codes::kVendorAmd;
    if (strstr(upper, "CYRIX") != nullptr) return codes::kVendorCyrix;
    if (strstr(upper, "TI") != nullptr) return codes::kVendorTi;
    return codes::kVendorOther;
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
    // Null only when a new entry could not be allocated; the slot then stays null and can be tried
    // again.
    return slot;
}

void fill_cpu(SmbCpuEntry *cpu, const Record &record, unsigned n, unsigned socket) {
    const uint8_t family = record.byte(p::kFamily);
    cpu->cpuIndex = n;
    copy_text(cpu->familyName, processor_family_name(family));
    const char *version = record.string_field(p::kVersion);
    copy_text(cpu->name, version[0] == '\0' || strcmp(version, " ") == 0 ? cpu->familyName : version);
    cpu->currentSpeed = record.word(p::kCurrentSpeed);
    cpu->maxSpeed = record.word(p::kMaxSpeed);
    cpu->externalClock = record.word(p::kExternalClock);
    cpu->status = status_code(record.byte(p::kStatus));
    cpu->procNumber = n + 1;
    cpu->slot = 0;

    if (auto oem = oem_processor_record(record.handle())) {
        uint8_t slot = oem->byte(oem_processor::kSlot, kNoNumber);
        if (slot != kNoNumber) cpu->slot = slot;
    } else {
        const char *designation = record.string_field(p::kSocketDesignation);
        if (auto number = number_after_keyword(designation, "SLOT")) cpu->slot = static_cast<uint64_t>(*number);
        if (auto number = number_after_keyword(designation, "Proc")) cpu->procNumber = static_cast<uint64_t>(*number);
    }

    cpu->stepping = record.byte(p::kProcessorId) & p::kSteppingMask;
    cpu->socketIndex = static_cast<uint8_t>(socket);
    cpu->reserved1 = codes::kCpuReserved1;
    cpu->vendor = vendor_code(record.string_field(p::kManufacturer));
    if (record.length() > p::kLengthWithoutCounts) {
        cpu->coreCount = record.byte(p::kCoreCount);
        cpu->threadCount = record.byte(p::kThreadCount);
    }
}

}  // namespace

bool parse_processors() {
    if (!table_available() || !has_record_of_type(p::kType)) return false;
    unsigned n = 0, f = 0, k = 0, socket = 0;
    for_each_record_of_type(p::kType, [&](const Record &record) {
        if (n == SMB_CPU_SLOTS) return false;  // the table is full: no later processor fits
        if (record.byte(p::kProcessorType) != p::kCentralProcessor) return true;
        if ((record.byte(p::kStatus) & p::kSocketPopulated) == 0) {
            ++socket;
            return true;
        }
        SmbCpuEntry *cpu = slot_entry(gCpu_tbl[n]);
        if (cpu == nullptr) {
            ++socket;
            return true;
        }
        fill_cpu(cpu, record, n, socket);

        if (SmbFpuEntry *fpu = f < SMB_FPU_SLOTS ? slot_entry(gFpu_tbl[f]) : nullptr) {
            fpu->cpuIndex = n;
            copy_text(fpu->name, coprocessor_name(record.byte(p::kFamily)));
            fpu->speed = record.word(p::kCurrentSpeed);
            fpu->status = codes::kFpuStatus;
            ++f;
        }

        // A structure too old to name caches names none.
        for (size_t offset : p::kCacheHandles) {
            uint16_t handle = record.word(offset, kNoHandle);
            if (handle == kNoHandle || k == SMB_CACHE_SLOTS) continue;
            auto cache = record_by_handle(handle);
            if (!cache || (cache->word(c::kInstalledSize) & c::kSizeMask) == 0) continue;
            if (SmbCacheEntry *entry = slot_entry(gCache_tbl[k])) {
                parse_cache(cache, *entry, n);
                ++k;
            }
        }
        ++n;
        ++socket;
        return true;
    });
    return true;
}

std::optional<Record> oem_processor_record(uint16_t handle) {
    if (!table_available()) return std::nullopt;
    return first_record_of_type(oem_processor::kType, [handle](const Record &record) {
        return record.word_if_present(oem_processor::kProcessorHandle) == handle;
    });
}

void parse_cache(const std::optional<Record> &cache, SmbCacheEntry &entry, uint64_t cpu_index) {
    uint8_t configuration = cache ? cache->byte(c::kConfiguration) : 0;
    uint8_t mode = cache ? cache->byte(c::kOperationalMode) : 0;
    uint16_t installed = cache ? cache->word(c::kInstalledSize) : 0;
    entry.cpuIndex = cpu_index;
    entry.level = static_cast<uint8_t>((configuration & c::kLevelMask) + 1);
    entry.sizeKB = (installed & c::kSizeMask) * ((installed & c::kSizeIn64K) ? c::kGranuleKb : 1u);
    entry.speed = cache ? cache->byte(c::kSpeed) : 0;
    entry.status = codes::kCacheStatus;
    switch (mode & c::kModeMask) {
        case c::kWriteThrough:
            entry.writePolicy = codes::kWriteThrough;
            break;
        case c::kWriteBack:
            entry.writePolicy = codes::kWriteBack;
            break;
        default:
            entry.writePolicy = codes::kWriteOther;
            break;
    }
}

const char *processor_family_name(int family) {
    for (const SmbProcName &row : SmbProcTable)
        if ((row.code & 0xFF) == (static_cast<unsigned>(family) & 0xFF)) return row.name;
    return "Other";
}

}  // namespace tav::smbios
