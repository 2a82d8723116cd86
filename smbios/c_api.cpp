// The C interface of the SMBIOS inventory: the exported tables and entry
// lists, and the functions, each checking its arguments, converting them and
// handing them to the functions of smbios/.
#include <cstdint>
#include <optional>

#include "smbios/asset.h"
#include "smbios/entry_point.h"
#include "smbios/memory.h"
#include "smbios/phys_mem.h"
#include "smbios/ports_slots.h"
#include "smbios/processor.h"
#include "smbios/record.h"
#include "smbios/table.h"
#include "tavcommon.h"
#include "util/guard.h"
#include "util/null_argument.h"

using tav::smbios::Record;

namespace {

// The record of a lookup as the C functions hand it out.
int hand_out(const std::optional<Record> &found, uint8_t **record) {
    if (!found) return 0;
    *record = found->data();
    return 1;
}

}  // namespace

extern "C" {

SmbCpuEntry *gCpu_tbl[SMB_CPU_SLOTS];
SmbFpuEntry *gFpu_tbl[SMB_FPU_SLOTS];
SmbCacheEntry *gCache_tbl[SMB_CACHE_SLOTS];

// Codes 0x46, 0x82 and 0xAA occur more than once; the order of the rows is kept.
const SmbProcName SmbProcTable[104] = {
    {0x01, "Other"},
    {0x02, "Unknown"},
    {0x03, "8086"},
    {0x04, "80286"},
    {0x05, "Intel I386"},
    {0x06, "Intel I486"},
    {0x07, "8087"},
    {0x08, "80287"},
    {0x09, "80387"},
    {0x0A, "80487"},
    {0x0B, "Pentium"},
    {0x0C, "Pentium Pro"},
    {0x0D, "Pentium II"},
    {0x10, "Pentium II Xeon"},
    {0x0E, "Pentium MMX"},
    {0x11, "Pentium III"},
    {0xB0, "Pentium III Xeon"},
    {0xB1, "Pentium III SpeedStep"},
    {0x14, "Intel(R) Celeron(R) M"},
    {0x15, "Intel(R) Pentium(R) 4 HT"},
    {0x18, "AMD Duron"},
    {0x1D, "AMD Athlon"},
    {0x1E, "AMD29000"},
    {0x28, "Intel(R) Core(TM) Duo"},
    {0x29, "Intel(R) Core(TM) Duo mobile"},
    {0x2A, "Intel(R) Core(TM) Solo mobile"},
    {0x2B, "Intel(R) Atom(TM)"},
    {0x3D, "AMD Opteron(TM) 6200 Series"},
    {0x3E, "AMD Opteron(TM) 4200 Series"},
    {0x46, "AMD C-Series"},
    {0x46, "AMD E-Series"},
    {0x46, "AMD S-Series"},
    {0x46, "AMD G-Series"},
    {0x82, "Itanium"},
    {0x83, "AMD Athlon 64"},
    {0x85, "AMD Sempron"},
    {0x86, "AMD Turion 64"},
    {0x87, "Dual-Core AMD Opteron"},
    {0x88, "AMD Athlon 64 X2 Dual-Core"},
    {0x89, "AMD Turion 64 X2 Mobile"},
    {0x8A, "Quad-Core AMD Opteron(TM)"},
    {0x8B, "Third-Generation AMD Opteron(TM)"},
    {0x8C, "AMD Phenom(TM) FX Quad-Core"},
    {0x8D, "AMD Phenom(TM) X4 Quad-Core"},
    {0x8E, "AMD Phenom(TM) X2 Dual-Core"},
    {0x8F, "AMD Athlon(TM) X2 Dual-Core"},
    {0xA1, "Quad-Core Intel(R) Xeon(R) 3200 Series"},
    {0xA2, "Dual-Core Intel(R) Xeon(R) 3000 Series"},
    {0xA3, "Quad-Core Intel(R) Xeon(R) 5300 Series"},
    {0xA4, "Dual-Core Intel(R) Xeon(R) 5100 Series"},
    {0xA5, "Dual-Core Intel(R) Xeon(R) 5000 Series"},
    {0xA6, "Dual-Core Intel(R) Xeon(R) LV"},
    {0xA7, "Dual-Core Intel(R) Xeon(R) ULV"},
    {0xA8, "Dual-Core Intel(R) Xeon(R) 7100 Series"},
    {0xA9, "Quad-Core Intel(R) Xeon(R) 5400 Series"},
    {0xAA, "Quad-Core Intel(R) Xeon(R)"},
    {0xAB, "Dual-Core Intel(R) Xeon(R) 5200 Series"},
    {0xAC, "Dual-Core Intel(R) Xeon(R) 7200 Series"},
    {0xAD, "Quad-Core Intel(R) Xeon(R) 7300 Series"},
    {0xAE, "Quad-Core Intel(R) Xeon(R) 7400 Series"},
    {0xAF, "Multi-Core Intel(R) Xeon(R) 7400 Series"},
    {0xB6, "AMD Athlon XP"},
    {0xB7, "AMD Athlon MP"},
    {0xB8, "Intel Itanium 2"},
    {0xB9, "Intel Pentium M"},
    {0xBA, "Intel Celeron D"},
    {0xBC, "Intel Pentium Extreme Edition"},
    {0xBD, "Intel(R) Core(TM) Solo"},
    {0xBF, "Intel(R) Core(TM)2 Duo"},
    {0xC0, "Intel(R) Core(TM)2 Solo"},
    {0xC1, "Intel(R) Core(TM)2 Extreme"},
    {0xC3, "Intel(R) Core(TM)2 Extreme mobile"},
    {0xC4, "Intel(R) Core(TM)2 Duo mobile"},
    {0xC5, "Intel(R) Core(TM)2 Solo mobile"},
    {0xC6, "Intel(R) Core(TM)2 i7"},
    {0xC7, "Dual-Core Intel(R) Celeron(R)"},
    {0xD6, "Multi-Core Intel(R) Xeon(R)"},
    {0xD7, "Dual-Core Intel(R) Xeon(R) 3xxx Series"},
    {0xD8, "Quad-Core Intel(R) Xeon(R) 3xxx Series"},
    {0xDA, "Dual-Core Intel(R) Xeon(R) 5xxx Series"},
    {0xDB, "Quad-Core Intel(R) Xeon(R) 5xxx Series"},
    {0xDD, "Dual-Core Intel(R) Xeon(R) 7xxx Series"},
    {0xDE, "Quad-Core Intel(R) Xeon(R) 7xxx Series"},
    {0xDF, "Multi-Core Intel(R) Xeon(R) 7xxx Series"},
    {0xE6, "Embedded AMD Opteron(TM) Quad-Core"},
    {0xE7, "AMD Phenom(TM) Triple-Core"},
    {0xE8, "AMD Turion(TM) Ultra Dual-Core Mobile"},
    {0xE9, "AMD Turion(TM) Dual-Core Mobile"},
    {0xEA, "AMD Athlon(TM) Dual-Core"},
    {0xEB, "AMD Sempron(TM) SI"},
    {0xFE, "Family 2 field"},
    {0x0F, "Celeron"},
    {0x12, "M1"},
    {0x19, "K5"},
    {0x30, "Alpha"},
    {0x82, "Itanium"},
    {0xB2, "Pentium 4"},
    {0xB3, "Intel Xeon"},
    {0x84, "AMD Opteron"},
    {0xB5, "Intel Xeon MP"},
    {0xAA, "Quad-Core Intel Xeon"},
    {0xBB, "Intel Pentium D"},
    {0xC2, "Intel Core2 Quad"},
    {0xCE, "Intel(R) Core(TM) i3"},
};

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

SmbSysInfo *sinfo;
SmbSysInfo2 *sinfo2;

const SmbChassisFormFactor SmbChassisFormFactorTable[25] = {
    {1, 1},  {2, 1},  {3, 4},  {4, 4},  {5, 4},  {6, 6},  {7, 5},  {8, 2},  {9, 3},  {10, 3}, {11, 3}, {12, 1}, {13, 4},
    {14, 3}, {15, 4}, {16, 4}, {17, 1}, {18, 1}, {19, 1}, {20, 1}, {21, 1}, {22, 1}, {23, 7}, {24, 1}, {25, 8},
};

SmbUsbEntry *gUsb_tbl[SMB_USB_SLOTS];

int open_file(const char *path, int flags, int *fd) noexcept {
    if (tav::null_argument(path)) return -1;
    return tav::open_with_retries(path, flags, fd) ? 0 : -1;
}

int read_buf(int fd, uint64_t offset, uint64_t length, void *dest) noexcept {
    if (tav::null_argument(dest)) return -1;
    return tav::read_device_range(fd, offset, length, dest) ? 0 : -1;
}

int ReadPhysMem(uint32_t address, uint32_t length, void *dest) noexcept {
    if (tav::null_argument(dest)) return 0;
    return tav::read_physical_memory(address, length, dest) ? 1 : 0;
}

// Without memory for the sysfs reader no table is loaded.
int InitSMBIOS(void) noexcept {
    return tav::guarded(0, [] { return tav::smbios::load_table() ? 1 : 0; });
}

void DeinitSMBIOS(void) noexcept { tav::smbios::release_table(); }

int ReinitSMBIOS(void) noexcept {
    return tav::guarded(0, [] { return tav::smbios::reload_table() ? 1 : 0; });
}

int IsSMBIOSAvailable(void) noexcept { return tav::smbios::table_available() ? 1 : 0; }

int SmbChecksum(const void *bytes, int length) noexcept {
    unsigned count = static_cast<unsigned>(length) & 0xFFFF;
    // No bytes to add up: an answer that no sum gives, so that no check passes.
    if (count > 0 && tav::null_argument(bytes)) return -1;
    return tav::smbios::checksum({static_cast<const uint8_t *>(bytes), count});
}

int SmbGetRecord(uint8_t **cursor) noexcept {
    if (tav::null_argument(cursor) || tav::smbios::table().empty()) return 0;
    std::optional<Record> current;
    if (*cursor != nullptr) {
        current = Record::at(*cursor);
        if (!current) return 0;
    }
    return hand_out(tav::smbios::next_record(current), cursor);
}

int SmbGetRecordByType(int type, int instance, uint8_t **record) noexcept {
    if (tav::null_argument(record)) return 0;
    return hand_out(tav::smbios::record_by_type(static_cast<uint8_t>(type), static_cast<uint16_t>(instance)), record);
}

int SmbGetRecordByHandle(int handle, uint8_t **record) noexcept {
    if (tav::null_argument(record)) return 0;
    return hand_out(tav::smbios::record_by_handle(static_cast<uint16_t>(handle)), record);
}

int SmbGetRecordByNumber(int position, uint8_t **record) noexcept {
    if (tav::null_argument(record)) return 0;
    return hand_out(tav::smbios::record_by_position(static_cast<uint16_t>(position)), record);
}

char *SmbGetStringByNumber(uint8_t *record, int number) noexcept {
    unsigned n = static_cast<uint16_t>(number);
    auto structure = Record::at(record);
    if (n == 0 || !structure) return tav::smbios::empty_text();
    return structure->string(n);
}

int SmbParseProcRecords(void) noexcept { return tav::smbios::parse_processors() ? 1 : 0; }

const char *FindProcName(int family) noexcept { return tav::smbios::processor_family_name(family); }

uint8_t *FindZynProcRec(int handle) noexcept {
    auto found = tav::smbios::oem_processor_record(static_cast<uint16_t>(handle));
    return found ? found->data() : nullptr;
}

void ParseCache(uint8_t *cache_record, SmbCacheEntry *entry, uint64_t cpu_index) noexcept {
    if (tav::null_argument(entry)) return;
    tav::smbios::parse_cache(Record::at(cache_record), *entry, cpu_index);
}

int SmbParseMemRecords(void) noexcept { return tav::smbios::parse_memory() ? 1 : 0; }

int SmbGetTotalMemory(uint32_t *total_kb) noexcept {
    std::optional<uint32_t> total = tav::smbios::total_memory_kb();
    if (!total) return 0;
    if (total_kb != nullptr) *total_kb = *total;
    return 1;
}

int SmbFindMemoryLocation(int handle, uint64_t *processor, uint64_t *slot, uint64_t *socket) noexcept {
    auto where = tav::smbios::memory_location(static_cast<uint16_t>(handle));
    if (!where) return 0;
    if (processor != nullptr) *processor = where->processor;
    if (slot != nullptr) *slot = where->slot;
    if (socket != nullptr) *socket = where->socket;
    return 1;
}

int SmbChkForECCSupported(void) noexcept { return tav::smbios::ecc_supported() ? 1 : 0; }

int64_t cmpMemEntry(SmbMemModule *x, SmbMemModule *y) noexcept { return tav::smbios::compare_modules(x, y); }

int SmbParseAssetMgmt(void) noexcept {
    // A block the agent has not set receives the results in scratch space
    // instead of a write through a null pointer.
    SmbSysInfo scratch;
    SmbSysInfo2 scratch2;
    tav::smbios::parse_assets(sinfo != nullptr ? *sinfo : scratch, sinfo2 != nullptr ? *sinfo2 : scratch2);
    return 1;
}

int FindChassisFormFactor(int chassis_type) noexcept { return tav::smbios::chassis_form_factor(chassis_type); }

int SmbParseUSBPortRecords(void) noexcept { return tav::smbios::parse_usb_ports() ? 1 : 0; }

uint8_t *SmbFindPciSlotRecord(int slot_id) noexcept {
    return tav::smbios::find_pci_slot_record(static_cast<uint8_t>(slot_id));
}

uint8_t *SmbFindZynPciSlotRecord(int slot_number) noexcept {
    return tav::smbios::find_oem_pci_slot_record(static_cast<uint8_t>(slot_number));
}

int SmbChkForIsaSlots(void) noexcept { return tav::smbios::has_isa_slots() ? 1 : 0; }

}  // extern "C"
