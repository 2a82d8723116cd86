/*
 * Runs the SMBIOS readers over whatever table is loaded and aborts the process when a result
 * breaks a general rule. It walks the structures with lookups for each, then runs the processor,
 * memory, asset, USB and slot readers and checks what they leave in the shared globals. No result
 * is compared with expected data, so the rules hold for malformed tables too. The caller loads the
 * table beforehand; the callback and block pointers set here are null again on return.
 */
#include "exercise.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "tavcommon.h"

namespace smbtest {
namespace {

constexpr unsigned kLookedUpStructures = 400;

// Ends the process by SIGABRT, so a broken rule looks like a crash to whatever runs it and no
// later step works on bad state.
void require(bool condition, const char *what) {
    if (!condition) {
        fprintf(stderr, "broken rule: %s\n", what);
        abort();
    }
}

// The array reference supplies the field's size, so memchr stays inside the field where strlen
// would run on past a missing terminator.
template <size_t N>
void require_text(const char (&field)[N], const char *what) {
    require(memchr(field, 0, N) != nullptr, what);
}

int on_module(SmbMemModule *module) {
    require_text(module->partNumber, "module part number ends in its field");
    return 0;
}

}  // namespace

void exercise_every_reader() {
    uint8_t *record = nullptr;
    unsigned structures = 0;
    while (SmbGetRecord(&record) == 1) {
        // The lookups below walk the table themselves: past a real table's
        // few hundred structures, only the walk goes on, so that a huge input
        // stays quick.
        if (++structures > kLookedUpStructures) continue;
        uint8_t *same = nullptr;
        // Only success is required, not the same address, because a malformed table may hold the
        // same handle twice.
        require(SmbGetRecordByHandle(record[2] | record[3] << 8, &same) == 1, "handle lookup finds a walked one");
        // Every string, the first number past the last, and far past it.
        for (int n = 0;; ++n) {
            const char *text = SmbGetStringByNumber(record, n);
            require(text != nullptr, "string lookups give a text");
            // String 0 is empty by rule and must not end the loop; the first empty text after it
            // does.
            if (n > 0 && text[0] == '\0') break;
        }
        for (int n : {255, 0xFFFF}) require(SmbGetStringByNumber(record, n) != nullptr, "far string numbers");
        SmbCacheEntry cache;
        ParseCache(record, &cache, 0);
        FindZynProcRec(record[2] | record[3] << 8);
        SmbFindMemoryLocation(record[2] | record[3] << 8, nullptr, nullptr, nullptr);
    }
    // Index 1 also tries the search beyond a first match. Results are ignored, as any of these
    // types may be absent.
    for (int type : {0, 1, 4, 7, 9, 16, 17, 127, 0xC0, 0xC5, 0xCA, 0xE2, 0xE8}) {
        uint8_t *found = nullptr;
        SmbGetRecordByType(type, 0, &found);
        SmbGetRecordByType(type, 1, &found);
    }
    uint8_t *nth = nullptr;
    SmbGetRecordByNumber(0, &nth);
    SmbGetRecordByNumber(3, &nth);

    SmbParseProcRecords();
    for (SmbCpuEntry *cpu : gCpu_tbl) {
        if (cpu == nullptr) continue;
        require_text(cpu->name, "processor name ends in its field");
        require_text(cpu->familyName, "family name ends in its field");
    }
    for (SmbFpuEntry *fpu : gFpu_tbl)
        if (fpu != nullptr) require_text(fpu->name, "co-processor name ends in its field");
    for (SmbCacheEntry *cache : gCache_tbl)
        if (cache != nullptr) require(cache->level >= 1 && cache->level <= 8, "cache level 1 to 8");

    // Must be set before the memory parser runs, since the modules are handed over through this
    // callback.
    gWriteMemoduleMem = on_module;
    if (SmbParseMemRecords() == 1) {
        require(memCount <= SMB_MEM_SLOTS && gMemTag != nullptr, "memory index within its slots");
        // The entries are indexes themselves: with a memCount of 4, each must be 0 to 3.
        for (uint32_t i = 0; i < memCount; ++i) require(gMemTag[i] < memCount, "memory index names a module");
    }
    gWriteMemoduleMem = nullptr;
    uint32_t total = 0;
    SmbGetTotalMemory(&total);

    SmbSysInfo info;
    SmbSysInfo2 info2;
    memset(&info, 0, sizeof info);
    memset(&info2, 0, sizeof info2);
    sinfo = &info;
    sinfo2 = &info2;
    SmbParseAssetMgmt();
    require_text(info.serialNumber, "serial number ends in its field");
    require_text(info.assetTag, "asset tag ends in its field");
    require_text(info.productId, "product id ends in its field");
    require_text(info2.systemSerial, "system serial ends in its field");
    require_text(info2.uuid, "uuid ends in its field");
    // Both blocks are locals, so the globals must be cleared before this function returns.
    sinfo = nullptr;
    sinfo2 = nullptr;

    SmbParseUSBPortRecords();
    for (int id : {0, 1, 3, 0xFF}) {
        SmbFindPciSlotRecord(id);
        SmbFindZynPciSlotRecord(id);
    }
    SmbChkForIsaSlots();
    SmbChkForECCSupported();
}

}  // namespace smbtest
