// The processor, co-processor and cache tables, and the text helpers they use.
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "server_table.h"
#include "tavcommon.h"

using namespace smbtest;

namespace {

// Checks how type 4 and type 7 structures become the processor, co-processor and cache tables, and
// how the text helpers behave on their own. A test fills in a Cpu, processor() and cache() turn
// the values into structures, and one call of SmbParseProcRecords() fills gCpu_tbl, gFpu_tbl and
// gCache_tbl together. Entries of the three tables are tied by cpuIndex, and caches are reached
// through the handles a processor names. The defaults describe a populated central processor with
// 0xFFFF, no cache, in the three cache handles.
struct Cpu {
    uint16_t handle = 0x0400;
    const char *socket = "CPU 1";
    uint8_t family = 0xB3;
    const char *manufacturer = "Intel";
    const char *version = "Xeon";
    uint8_t status = 0x41;
    uint8_t length = 0x28;
    std::array<uint16_t, 3> caches{0xFFFF, 0xFFFF, 0xFFFF};
    uint8_t type = 3;
};

// Fields up to offset 0x1F are written whatever the length, so a Cpu needs at least 0x20 bytes.
// The core count at 0x23 and the thread count at 0x25 go in only when both fit; a shorter
// processor is expected to report 0 for each.
Structure processor(const Cpu &c) {
    Structure s(4, c.handle, c.length);
    s.str(0x04, c.socket).u8(0x05, c.type).u8(0x06, c.family).str(0x07, c.manufacturer).u8(0x08, 0x63);
    s.str(0x10, c.version).u16(0x12, 133).u16(0x14, 3600).u16(0x16, 2400).u8(0x18, c.status);
    s.u16(0x1A, c.caches[0]).u16(0x1C, c.caches[1]).u16(0x1E, c.caches[2]);
    if (c.length > 0x25) s.u8(0x23, 8).u8(0x25, 16);
    return s;
}

// The low three bits of configuration hold the level minus one, and bits 8 and 9 the write mode.
// Bit 15 of installed switches the size from units of 1 KB to 64 KB.
Structure cache(uint16_t handle, uint16_t configuration, uint16_t installed, uint8_t speed = 0) {
    return Structure(7, handle, 0x13).u16(0x05, configuration).u16(0x09, installed).u8(0x0F, speed);
}

// Counts entries up to the first null. Entries stay allocated across parses, so this equals the
// number found by the last parse only if no earlier one filled more slots. The array is taken by
// reference, which lets std::size see its bound.
size_t filled(const auto &table) {
    size_t n = 0;
    while (n < std::size(table) && table[n] != nullptr) ++n;
    return n;
}

TEST(ProcessorInventory, TwoSocketServer) {
    ASSERT_TRUE(load_by_scan(assemble(two_socket_server())));
    ASSERT_EQ(SmbParseProcRecords(), 1);
    ASSERT_EQ(filled(gCpu_tbl), 2u);

    const SmbCpuEntry &p1 = *gCpu_tbl[0];
    EXPECT_EQ(+p1.cpuIndex, 0u);
    EXPECT_EQ(+p1.slot, 1u) << "from the maker's processor record";
    EXPECT_STREQ(p1.name, "Intel(R) Xeon(R) Gold 6230 CPU @ 2.10GHz");
    EXPECT_STREQ(p1.familyName, "Intel Xeon");
    EXPECT_EQ(+p1.currentSpeed, 2100u);
    EXPECT_EQ(+p1.maxSpeed, 4000u);
    EXPECT_EQ(+p1.externalClock, 100u);
    EXPECT_EQ(+p1.stepping, 4u);
    EXPECT_EQ(+p1.status, 2);
    EXPECT_EQ(+p1.vendor, 2);
    EXPECT_EQ(+p1.procNumber, 1u);
    EXPECT_EQ(+p1.reserved1, 0xFF);
    EXPECT_EQ(+p1.socketIndex, 0);
    EXPECT_EQ(+p1.coreCount, 20);
    EXPECT_EQ(+p1.threadCount, 40);
    // Eight bytes are compared, the literal's own terminator not among them.
    EXPECT_EQ(0, memcmp(p1.reserved2, "\0\0\0\0\0\0\0\0", 8));

    const SmbCpuEntry &p2 = *gCpu_tbl[1];
    EXPECT_EQ(+p2.cpuIndex, 1u);
    EXPECT_EQ(+p2.slot, 3u) << "no maker's record: from \"SLOT 3 Proc 2\"";
    EXPECT_EQ(+p2.procNumber, 2u);
    EXPECT_STREQ(p2.name, "Intel Xeon") << "a version of one space gives the family name";
    EXPECT_EQ(+p2.stepping, 7u);
    EXPECT_EQ(+p2.socketIndex, 1);

    ASSERT_EQ(filled(gFpu_tbl), 2u);
    // Each processor has its co-processor entry in the same slot, with the same index, speed and
    // status.
    for (uint64_t i = 0; i < 2; ++i) {
        EXPECT_EQ(+gFpu_tbl[i]->cpuIndex, i);
        EXPECT_STREQ(gFpu_tbl[i]->name, "FPU");
        EXPECT_EQ(+gFpu_tbl[i]->speed, 2100u);
        EXPECT_EQ(+gFpu_tbl[i]->status, 2);
        EXPECT_EQ(+(gFpu_tbl[i]->reserved1 | gFpu_tbl[i]->reserved2), 0u);
    }

    struct Expected {
        uint64_t cpu;
        uint8_t level;
        uint64_t size;
        uint64_t speed;
        uint8_t policy;
    };
    // Caches are grouped by processor in table order, then by the order of the handles within the
    // processor.
    const Expected caches[] = {{0, 1, 1280, 1, 2}, {0, 2, 20480, 4, 3}, {0, 3, 901120, 9, 1},
                               {1, 1, 1280, 1, 2}, {1, 2, 20480, 4, 2}, {1, 3, 901120, 9, 2}};
    ASSERT_EQ(filled(gCache_tbl), 6u);
    for (size_t i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(+gCache_tbl[i]->cpuIndex, caches[i].cpu);
        EXPECT_EQ(+gCache_tbl[i]->level, caches[i].level);
        EXPECT_EQ(+gCache_tbl[i]->sizeKB, caches[i].size);
        EXPECT_EQ(+gCache_tbl[i]->speed, caches[i].speed);
        EXPECT_EQ(+gCache_tbl[i]->status, 1);
        EXPECT_EQ(+gCache_tbl[i]->writePolicy, caches[i].policy);
    }

    // Only the low 16 bits serve as the handle, so 0x10400 finds the record of 0x0400.
    uint8_t *oem = FindZynProcRec(0x10400);
    ASSERT_NE(oem, nullptr);
    EXPECT_EQ(oem[0], 0xC5);
    EXPECT_EQ(FindZynProcRec(0x0401), nullptr);
}

TEST(ProcessorInventory, SocketsCountedOnlyForCentralProcessors) {
    Cpu empty, other, real;
    // An unpopulated socket gets no entry but still uses up a socket index. That is why the real
    // processor has socketIndex 1 while its cpuIndex, which counts entries, is 0.
    empty.status = 0x00;
    empty.handle = 0x400;
    other.type = 2;  // another kind of processor: not counted at all
    other.handle = 0x401;
    real.handle = 0x402;
    ASSERT_TRUE(load_by_scan(assemble({processor(empty), processor(other), processor(real)})));
    ASSERT_EQ(SmbParseProcRecords(), 1);
    ASSERT_EQ(filled(gCpu_tbl), 1u);
    EXPECT_EQ(+gCpu_tbl[0]->socketIndex, 1);
    EXPECT_EQ(+gCpu_tbl[0]->cpuIndex, 0u);
    EXPECT_EQ(+gCpu_tbl[0]->procNumber, 1u);
}

TEST(ProcessorInventory, SlotAndNumberFromDesignationOrMakersRecord) {
    struct Row {
        const char *socket;
        bool oem;  // a maker's record with slot byte 0xFF
        uint64_t slot, proc_number;
    };
    // A number after the word SLOT or Proc is used if there is one. Otherwise the slot is 0 and
    // the processor number is the entry's position plus one, so "CPU 1" in third place becomes 3.
    // A maker's record overrides the designation altogether: in the sixth row both 9 and 7 are
    // ignored, the 0xFF slot byte gives 0, and the number is the position, 6.
    const Row rows[] = {
        {"Proc 2", false, 0, 2},         {"SLOT 3 Proc 1", false, 3, 1}, {"CPU 1", false, 0, 3},
        {"Proc #2", false, 0, 2},        {"CPU Proc", false, 0, 5},      {"SLOT 9 Proc 7", true, 0, 6},
        {"slot\t4 PROC 8", false, 4, 8},
    };
    std::vector<Structure> table;
    for (size_t i = 0; i < std::size(rows); ++i) {
        Cpu c;
        c.handle = static_cast<uint16_t>(0x400 + i);
        c.socket = rows[i].socket;
        table.push_back(processor(c));
        // The record is tied to its processor by the handle at offset 4, not by where it stands in
        // the table.
        if (rows[i].oem) table.push_back(Structure(0xC5, 0x500, 9).u16(0x04, c.handle).u8(0x08, 0xFF));
    }
    ASSERT_TRUE(load_by_scan(assemble(table)));
    ASSERT_EQ(SmbParseProcRecords(), 1);
    for (size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].socket);
        ASSERT_NE(gCpu_tbl[i], nullptr);
        EXPECT_EQ(+gCpu_tbl[i]->slot, rows[i].slot);
        EXPECT_EQ(+gCpu_tbl[i]->procNumber, rows[i].proc_number);
    }
}

TEST(ProcessorInventory, NamesVendorsStatusAndCounts) {
    struct Row {
        uint8_t family;
        const char *version, *manufacturer;
        uint8_t status, length;
        const char *name, *fpu;
        uint8_t vendor, code, cores;
    };
    // An empty or blank version falls back to the family's name. The vendor is recognised without
    // regard to case, and an unknown or missing one gives 1. Of the status byte, bit 6 marks the
    // socket as populated and the low three bits give the code: 1 and 4 become 2, 2 and 3 become
    // 5, 0 becomes 4, and 5 and 7 become 1.
    const Row rows[] = {
        {0xB3, " ", "GenuineIntel", 0x41, 0x28, "Intel Xeon", "FPU", 2, 2, 8},
        {0x46, "", "AuthenticAMD", 0x44, 0x28, "AMD C-Series", "Unknown", 3, 2, 8},
        {0x00, "", "Cyrix Corp", 0x42, 0x20, "Other", "Unknown", 4, 5, 0},
        {0x09, "387 inside", "TI", 0x43, 0x20, "387 inside", "80387", 5, 5, 0},
        {0x0A, "", "VIA", 0x40, 0x28, "80487", "80387", 1, 4, 8},
        {0x02, "", "", 0x45, 0x28, "Unknown", "Unknown", 1, 1, 8},
        {0xCE, "", "intel", 0x47, 0x28, "Intel(R) Core(TM) i3", "FPU", 2, 1, 8},
    };
    std::vector<Structure> table;
    for (size_t i = 0; i < std::size(rows); ++i) {
        Cpu c;
        c.handle = static_cast<uint16_t>(0x400 + i);
        c.family = rows[i].family;
        c.version = rows[i].version;
        c.manufacturer = rows[i].manufacturer;
        c.status = rows[i].status;
        c.length = rows[i].length;
        table.push_back(processor(c));
    }
    ASSERT_TRUE(load_by_scan(assemble(table)));
    ASSERT_EQ(SmbParseProcRecords(), 1);
    for (size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(i);
        ASSERT_NE(gCpu_tbl[i], nullptr);
        EXPECT_STREQ(gCpu_tbl[i]->name, rows[i].name);
        EXPECT_STREQ(gFpu_tbl[i]->name, rows[i].fpu);
        EXPECT_EQ(+gCpu_tbl[i]->vendor, rows[i].vendor);
        EXPECT_EQ(+gCpu_tbl[i]->status, rows[i].code);
        EXPECT_EQ(+gCpu_tbl[i]->coreCount, rows[i].cores);
        // The builder writes 8 cores and 16 threads, or neither on the 0x20-byte rows, so the
        // thread count is twice the core count in both cases.
        EXPECT_EQ(+gCpu_tbl[i]->threadCount, rows[i].cores * 2);
    }
}

TEST(ProcessorInventory, CacheRules) {
    Cpu c;
    // The unused middle handle does not end the search, as the third is still looked up. Its cache
    // has no size and is dropped, so the next entry belongs to the second processor.
    c.caches = {0x0701, 0xFFFF, 0x0702};
    Cpu d;
    d.handle = 0x0401;
    d.caches = {0x0703, 0x0704, 0x0799};  // 0x0799 names no structure
    ASSERT_TRUE(load_by_scan(assemble({
        processor(c),
        processor(d),
        cache(0x0701, 0x0000, 0x8010, 2),  // 16 x 64 KB
        cache(0x0702, 0x0182, 0x8000),     // no size at all: no entry
        cache(0x0703, 0x0207, 0x0020),     // level 8, varying policy
        cache(0x0704, 0x0301, 0x7FFF),
    })));
    ASSERT_EQ(SmbParseProcRecords(), 1);
    ASSERT_EQ(filled(gCache_tbl), 3u);
    EXPECT_EQ(+gCache_tbl[0]->cpuIndex, 0u);
    EXPECT_EQ(+gCache_tbl[0]->sizeKB, 1024u);
    EXPECT_EQ(+gCache_tbl[0]->level, 1);
    // Write mode 0 is reported as policy 3; modes 2 and 3, in the next two entries, both become 1.
    // The enabled bit of configuration is clear in this one, and the cache is listed all the same.
    EXPECT_EQ(+gCache_tbl[0]->writePolicy, 3);
    EXPECT_EQ(+gCache_tbl[0]->speed, 2u);
    EXPECT_EQ(+gCache_tbl[1]->cpuIndex, 1u);
    EXPECT_EQ(+gCache_tbl[1]->level, 8);
    EXPECT_EQ(+gCache_tbl[1]->writePolicy, 1);
    EXPECT_EQ(+gCache_tbl[2]->level, 2);
    EXPECT_EQ(+gCache_tbl[2]->sizeKB, 32767u);
    EXPECT_EQ(+gCache_tbl[2]->writePolicy, 1);

    uint8_t *record = nullptr;
    ASSERT_EQ(SmbGetRecordByHandle(0x0701, &record), 1);
    SmbCacheEntry entry;
    // Filled with a pattern so that a checked field ParseCache did not set would show up. The call
    // works on the caller's entry and takes the processor index as given.
    memset(&entry, 0xAB, sizeof entry);
    ParseCache(record, &entry, 9);
    EXPECT_EQ(+entry.cpuIndex, 9u);
    EXPECT_EQ(+entry.sizeKB, 1024u);
    EXPECT_EQ(+entry.status, 1);
}

TEST(ProcessorInventory, FullTablesAreNeverOverrun) {
    // Twelve processors with two caches each: 11 processors and 21 caches fit.
    std::vector<Structure> table;
    for (uint16_t i = 0; i < 12; ++i) {
        Cpu c;
        c.handle = static_cast<uint16_t>(0x400 + i);
        // Cache handles run in pairs, 0x700 and 0x701 for the first processor, 0x702 and 0x703 for
        // the next, so no two processors share one.
        c.caches = {static_cast<uint16_t>(0x700 + 2 * i), static_cast<uint16_t>(0x701 + 2 * i), 0xFFFF};
        table.push_back(processor(c));
        table.push_back(cache(c.caches[0], 0x0100, 32));
        table.push_back(cache(c.caches[1], 0x0101, 1024));
    }
    ASSERT_TRUE(load_by_scan(assemble(table)));
    ASSERT_EQ(SmbParseProcRecords(), 1);
    EXPECT_EQ(filled(gCpu_tbl), 11u);
    EXPECT_EQ(filled(gFpu_tbl), 11u);
    EXPECT_EQ(filled(gCache_tbl), 21u);
    EXPECT_EQ(+gCpu_tbl[10]->cpuIndex, 10u);
    // The eleven processors kept name 22 caches, one more than fit. Entry 20 is the level 1 cache
    // of the eleventh, and its level 2 cache is the one left out.
    EXPECT_EQ(+gCache_tbl[20]->cpuIndex, 10u);
    EXPECT_EQ(+gCache_tbl[20]->level, 1);
}

TEST(ProcessorInventory, LaterCallsRefillTheSameEntries) {
    ASSERT_TRUE(load_by_scan(assemble(two_socket_server())));
    ASSERT_EQ(SmbParseProcRecords(), 1);
    SmbCpuEntry *first = gCpu_tbl[0], *second = gCpu_tbl[1];
    SmbCacheEntry *cache0 = gCache_tbl[0];

    Cpu c;
    c.version = "Replacement";
    c.caches = {0x0700, 0xFFFF, 0xFFFF};
    DeinitSMBIOS();
    // Configuration 0x0002 means level 3, which differs from the level 1 this entry held after the
    // first parse and so proves that it was refilled.
    ASSERT_TRUE(load_by_scan(assemble({processor(c), cache(0x0700, 0x0002, 64)})));
    ASSERT_EQ(SmbParseProcRecords(), 1);
    EXPECT_EQ(gCpu_tbl[0], first) << "the entry is reused, not leaked";
    EXPECT_STREQ(first->name, "Replacement");
    EXPECT_EQ(gCpu_tbl[1], second) << "slots past the new count keep what they held";
    EXPECT_EQ(gCache_tbl[0], cache0);
    EXPECT_EQ(+cache0->level, 3);
}

TEST(ProcessorInventory, NothingWithoutTableOrProcessors) {
    EXPECT_EQ(SmbParseProcRecords(), 0);
    EXPECT_EQ(FindZynProcRec(0), nullptr);
    // The maker's record has its owner field left unset and so matches handle 0. It can be found
    // without any processor in the table, whereas the parse needs at least one.
    ASSERT_TRUE(load_by_scan(assemble({Structure(0xC5, 0, 9), cache(0x700, 0, 32)})));
    EXPECT_EQ(SmbParseProcRecords(), 0);
    EXPECT_EQ(gCpu_tbl[0], nullptr);
    EXPECT_NE(FindZynProcRec(0), nullptr);
}

TEST(ProcessorNames, FirstMatchingRowWins) {
    ASSERT_EQ(std::size(SmbProcTable), 104u);
    EXPECT_EQ(+SmbProcTable[0].code, 0x01u);
    EXPECT_STREQ(SmbProcTable[103].name, "Intel(R) Core(TM) i3");
    struct Row {
        int family;
        const char *name;
    };
    // The family is cut to its low byte, so 0x1B3 reads as 0xB3. The values 0x00 and 0xFF both end
    // at "Other".
    const Row rows[] = {{0x46, "AMD C-Series"}, {0x82, "Itanium"},     {0xAA, "Quad-Core Intel(R) Xeon(R)"},
                        {0xB3, "Intel Xeon"},   {0x1B3, "Intel Xeon"}, {0x10, "Pentium II Xeon"},
                        {0x00, "Other"},        {0xFF, "Other"},       {0xFE, "Family 2 field"}};
    for (const Row &row : rows) EXPECT_STREQ(FindProcName(row.family), row.name) << row.family;
}

TEST(TextHelpers, ParseNumFromString) {
    struct Row {
        const char *text, *keyword;
        int found, number;
    };
    // The keyword has to be a whole word, in any case, and the number must be in the word right
    // after it: "Processor 4" and "Proc abc 5" both fail. A leading # and trailing letters are
    // skipped, and a number too large for an int stops at 2147483647.
    const Row rows[] = {
        {"Proc 2", "Proc", 1, 2},
        {"SLOT 3 Proc 1", "SLOT", 1, 3},
        {"SLOT 3 Proc 1", "proc", 1, 1},
        {"CPU 1", "Proc", 0, 0},
        {"Proc #2", "Proc", 1, 2},
        {"CPU Proc", "Proc", 0, 0},
        {"  Proc\t\t12x ", "PROC", 1, 12},
        {"Proc abc 5", "Proc", 0, 0},
        {"Processor 4", "Proc", 0, 0},
        {"DIMM 99999999999", "DIMM", 1, 2147483647},
        {"", "Proc", 0, 0},
    };
    for (const Row &row : rows) {
        int number = -7;
        EXPECT_EQ(ParseNumFromString(row.text, row.keyword, &number), row.found) << row.text;
        // On failure the output keeps the -7 it was given.
        EXPECT_EQ(number, row.found ? row.number : -7) << row.text;
    }
    // Only the first 255 characters are looked at.
    std::string long_text = std::string(248, 'x') + " Proc 42";
    // The 248 letters, a space, "Proc" and another space fill 254 characters, so the 4 is the last
    // one read and the 2 is cut off. With 260 letters the keyword itself lies past the limit.
    int number = 0;
    EXPECT_EQ(ParseNumFromString(long_text.c_str(), "Proc", &number), 1);
    EXPECT_EQ(number, 4);
    EXPECT_EQ(ParseNumFromString((std::string(260, 'x') + " Proc 42").c_str(), "Proc", &number), 0);
}

TEST(TextHelpers, CaseFoldingIsAsciiOnly) {
    EXPECT_EQ(strcmpi("GenuineIntel", "GENUINEintel"), 0);
    EXPECT_LT(strcmpi("abc", "abd"), 0);
    // The result is the difference of the lower-cased characters at the first mismatch, here the
    // terminator against 'd'.
    EXPECT_EQ(strcmpi("abc", "ABCD"), -'d');
    EXPECT_EQ(strcmpi("[", "{"), '[' - '{') << "brackets are not letters";
    // These two bytes differ by 0x20 just as ASCII letter pairs do, and so do the brackets above;
    // folding by that bit alone would make them equal.
    EXPECT_NE(strcmpi("\xC4", "\xE4"), 0);
    char text[] = "AuthenticAMD [x] \xE4z";
    strupr(text);
    EXPECT_STREQ(text, "AUTHENTICAMD [X] \xE4Z");
}

}  // namespace
