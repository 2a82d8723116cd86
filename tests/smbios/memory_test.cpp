// The memory module table, its location index, the total and the OEM records.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "server_table.h"
#include "tavcommon.h"

using namespace smbtest;

namespace {

// Checks the memory module inventory against tables built in place: array() and device() make type
// 16 and type 17 structures, load_by_scan() serves the assembled table, and SmbParseMemRecords()
// turns it into modules. The parse leaves its result in globals that the tests then read: memCount
// modules from gMemoryMod[0] on, and gMemTag, their slot numbers in sorted order. The total and
// the location lookup are asked after the parse. A device is listed through the array it names by
// handle, and an array of use 4 lists none, so the builder's default use is 3.
Structure array(uint16_t handle, uint8_t use = 3, uint8_t ecc = 3) {
    return Structure(16, handle, 0x17).u8(0x04, 3).u8(0x05, use).u8(0x06, ecc);
}

// The defaults parse as a filled socket of 8192 MB with no extended size. The locator "A1" holds
// no PROC, SLOT or DIMM word, so the location falls back to the array's instance and a running
// number unless a test sets another text. The array handle has to match an array() in the same
// table.
struct Dimm {
    uint16_t handle = 0x1100, array = 0x1000;
    const char *locator = "A1";
    uint16_t size = 8192;
    uint32_t extended = 0;
    uint8_t form = 0x09, type = 0x1A;
    uint16_t detail = 0x2080, speed = 2400;
    const char *part = "PN-1";
    uint8_t attributes = 0x01;
    uint16_t configured = 2133;
    uint8_t length = 0x28;
};

// Fields up to offset 0x1B are written whatever the length, so a length below 0x1C has no room for
// them. The extended size takes 0x1C to 0x1F and the configured speed 0x20 to 0x21, hence the test
// for 0x22.
Structure device(const Dimm &d) {
    Structure s(17, d.handle, d.length);
    s.u16(0x04, d.array).u16(0x0C, d.size).u8(0x0E, d.form).str(0x10, d.locator).u8(0x12, d.type);
    s.u16(0x13, d.detail).u16(0x15, d.speed).str(0x1A, d.part).u8(0x1B, d.attributes);
    if (d.length >= 0x22) s.u32(0x1C, d.extended).u16(0x20, d.configured);
    return s;
}

// Valid only after a successful parse and for a slot below memCount: the pointer is not checked,
// and slots further up may be null or hold a module of an earlier parse.
SmbMemModule &module(uint32_t slot) { return *gMemoryMod[slot]; }

// Compared as a whole by the test that installs record_hook; another test using the hook would
// have to clear it first.
std::vector<uint32_t> hook_calls;
// Runs in the middle of the parse, once the module is in its slot but before memCount moves past
// it, so memCount is the index of the module passed in. The calls therefore record 0, 1, 2, 3 for
// four modules, and the -1 does not stop the parse.
int record_hook(SmbMemModule *m) {
    hook_calls.push_back(memCount);
    EXPECT_EQ(m, gMemoryMod[memCount]);
    return -1;  // ignored
}

TEST(MemoryInventory, TwoSocketServer) {
    ASSERT_TRUE(load_by_scan(assemble(two_socket_server())));
    gWriteMemoduleMem = record_hook;
    ASSERT_EQ(SmbParseMemRecords(), 1);
    gWriteMemoduleMem = nullptr;
    ASSERT_EQ(memCount, 4u) << "four sockets of system memory, two empty; flash not counted";
    EXPECT_EQ(hook_calls, (std::vector<uint32_t>{0, 1, 2, 3}));

    struct Expected {
        uint64_t proc, slot, dimm, size, form, cycle, detail, speed, configured, kind, ranks;
        const char *part;
        uint32_t value1, value2;
    };
    // Sizes are in KB, so 16u << 20 is 16 GB. An empty socket still takes a slot: it has size 0,
    // form factor 1 and type detail 1, with the speeds and maker's fields left at zero.
    const Expected modules[] = {
        {1, 0, 12, 16u << 20, 19, 0, 13, 2933, 2666, 3, 2, "M393A2K43CB2-CVF", 0x1234, 0x42},
        {1, 0, 2, 0, 1, 0, 1, 0, 0, 0, 0, "", 0, 0},
        {2, 0, 6, 64u << 20, 19, 0, 15, 2933, 2666, 1, 4, "", 0x5678, 0x43},
        {2, 0, 2, 0, 1, 0, 1, 0, 0, 0, 0, "", 0, 0},
    };
    for (uint32_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const SmbMemModule &m = module(i);
        const Expected &e = modules[i];
        // The unary plus gives the macro a copied value instead of a reference to the member, and
        // makes byte-sized fields print as numbers.
        EXPECT_EQ(+m.procNumber, e.proc);
        EXPECT_EQ(+m.slotNumber, e.slot);
        EXPECT_EQ(+m.dimmNumber, e.dimm);
        EXPECT_EQ(+m.sizeKB, e.size);
        EXPECT_EQ(+m.formFactor, e.form);
        EXPECT_EQ(+m.cycleTime, e.cycle);
        EXPECT_EQ(+m.typeDetail, e.detail);
        EXPECT_EQ(+m.speedMHz, e.speed);
        EXPECT_EQ(+m.configuredSpeed, e.configured);
        EXPECT_EQ(+m.oemKind, e.kind);
        EXPECT_EQ(+m.ranks, e.ranks);
        EXPECT_STREQ(m.partNumber, e.part);
        EXPECT_EQ(+m.oemValue1, e.value1);
        EXPECT_EQ(+m.oemValue2, e.value2);
        EXPECT_TRUE(std::all_of(m.reserved1, m.reserved1 + 256, [](uint8_t b) { return b == 0; }));
        EXPECT_TRUE(std::all_of(m.reserved2, m.reserved2 + 265, [](uint8_t b) { return b == 0; }));
    }
    ASSERT_NE(gMemTag, nullptr);
    // Both processors use slot 0, so the socket number decides within each: module 1 (socket 2)
    // comes before module 0 (socket 12), and module 3 (socket 2) before module 2 (socket 6).
    EXPECT_EQ(std::vector<uint8_t>(gMemTag, gMemTag + 4), (std::vector<uint8_t>{1, 0, 3, 2}));

    uint32_t total = 0;
    ASSERT_EQ(SmbGetTotalMemory(&total), 1);
    EXPECT_EQ(total, 80u << 20);

    uint64_t proc = 9, slot = 9, socket = 9;
    ASSERT_EQ(SmbFindMemoryLocation(0x1100, &proc, &slot, &socket), 1);
    EXPECT_EQ(proc, 1u);
    EXPECT_EQ(slot, 0u);
    EXPECT_EQ(socket, 12u);
    // Set again so that a failed lookup can be seen to leave the output alone.
    proc = 9;
    EXPECT_EQ(SmbFindMemoryLocation(0x1101, &proc, &slot, &socket), 0);
    EXPECT_EQ(proc, 9u);
}

TEST(MemoryInventory, SizeSpeedFormFactorAndTypeDetail) {
    struct Row {
        uint16_t size;
        uint32_t extended;
        uint16_t speed;
        uint8_t form, type;
        uint16_t detail;
        uint64_t size_kb, cycle, form_code, detail_code;
    };
    // Bit 15 of the size selects KB: 0x8200 is 512 KB, while 16 is in MB and gives 16384 KB.
    // 0x7FFF passes the question to the extended size, here 3 MB or 3072 KB. 0xFFFF is treated
    // like other values with bit 15 set and gives 32767 KB, its extended size of 0x1234 being
    // ignored.
    const Row rows[] = {
        {0x8200, 0, 400, 0x09, 0x12, 0x0080, 512, 2, 13, 7},
        {16, 0, 1333, 0x09, 0x13, 0x2080, 16384, 0, 14, 13},
        {0x7FFF, 3, 1000, 0x09, 0x18, 0x3000, 3072, 1, 15, 12},
        {0xFFFF, 0x1234, 999, 0x09, 0x19, 0x0008, 32767, 1, 16, 3},
        {0, 0, 0, 0x09, 0x0F, 0x0200, 0, 0, 1, 9},
        {4096, 0, 2666, 0x0D, 0x1A, 0x4000, 4u << 20, 0, 9, 14},
        {4096, 0, 667, 0x0F, 0x14, 0x4080, 4u << 20, 1, 17, 14},
        {4096, 0, 1066, 0x0F, 0x18, 0x0000, 4u << 20, 0, 18, 1},
        {4096, 0, 800, 0x0F, 0x13, 0x0002, 4u << 20, 1, 1, 1},
        {64, 0, 60, 0x03, 0x07, 0x0000, 65536, 16, 5, 1},
        {64, 0, 60, 0x08, 0x07, 0x0000, 65536, 16, 7, 1},
        {64, 0, 60, 0x0C, 0x07, 0x0000, 65536, 16, 10, 1},
        {64, 0, 60, 0x0E, 0x07, 0x0000, 65536, 16, 11, 1},
        {64, 0, 60, 0x10, 0x07, 0x0000, 65536, 16, 1, 1},
    };
    std::vector<Structure> table{array(0x1000)};
    for (size_t i = 0; i < std::size(rows); ++i) {
        Dimm d;
        d.handle = static_cast<uint16_t>(0x1100 + i);
        d.size = rows[i].size;
        d.extended = rows[i].extended;
        d.speed = rows[i].speed;
        d.form = rows[i].form;
        d.type = rows[i].type;
        d.detail = rows[i].detail;
        table.push_back(device(d));
    }
    ASSERT_TRUE(load_by_scan(assemble(table)));
    ASSERT_EQ(SmbParseMemRecords(), 1);
    ASSERT_EQ(memCount, std::size(rows));
    uint64_t sum = 0;
    for (uint32_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(+module(i).sizeKB, rows[i].size_kb);
        // The cycle time is 1000 / speed in whole numbers: 400 gives 2, 60 gives 16, and anything
        // above 1000 gives 0. A speed of 0 also gives 0 instead of a division by zero.
        EXPECT_EQ(+module(i).cycleTime, rows[i].cycle);
        EXPECT_EQ(+module(i).speedMHz, rows[i].speed);
        // For forms 0x09 and 0x0F the memory type picks the code, so 0x09 gives 13 with type 0x12
        // but 14 with type 0x13. A form of 0x0F with a type that has no code of its own, and the
        // unlisted form 0x10, end at 1, as does the empty socket.
        EXPECT_EQ(+module(i).formFactor, rows[i].form_code);
        // One code is kept from a mask of several bits, and it is not simply the highest: 0x2080
        // gives 13, but 0x3000 gives 12 although bit 13 is set too. A mask of 0 gives 1.
        EXPECT_EQ(+module(i).typeDetail, rows[i].detail_code);
        sum += rows[i].size_kb;
    }
    uint32_t total = 0;
    ASSERT_EQ(SmbGetTotalMemory(&total), 1);
    EXPECT_EQ(total, static_cast<uint32_t>(sum));
}

TEST(MemoryInventory, LocationFromLocatorOrMakersRecord) {
    Dimm other, a, b, c, d;
    other.array = 0x1001;  // a device of the first array, listed first
    other.handle = 0x1100;
    a.handle = 0x1101;
    a.locator = "PROC 2 DIMM 5";
    b.handle = 0x1102;
    b.locator = "SLOT 4 DIMM 1";
    c.handle = 0x1103;
    c.locator = "Bank 7";
    d.handle = 0x1104;
    ASSERT_TRUE(load_by_scan(assemble({
        array(0x1001),
        array(0x1000),
        device(other),
        device(a),
        device(b),
        device(c),
        device(d),
        Structure(0xCA, 0xCA00, 8).u16(0x04, 0x1104).u8(0x06, 0xFF).u8(0x07, 0xFF),
    })));
    ASSERT_EQ(SmbParseMemRecords(), 1);
    ASSERT_EQ(memCount, 5u);
    // Numbers after PROC, SLOT and DIMM in the locator are taken one by one, and what is missing
    // falls back: slot to the array's instance, socket to the module's place in the whole
    // inventory. "Bank 7" has none of the words and is the fourth module, hence {0, 1, 4},
    // although it is only the third device of its array. The last device's 0xCA record takes
    // precedence, its 0xFF bytes leading to slot 0 and socket 255.
    struct Expected {
        uint64_t proc, slot, dimm;
    };
    // The array of 0x1001 comes first (instance 0), then the devices of 0x1000 (instance 1).
    const Expected expected[] = {{0, 0, 1}, {2, 1, 5}, {0, 4, 1}, {0, 1, 4}, {0, 0, 255}};
    for (uint32_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(+module(i).procNumber, expected[i].proc);
        EXPECT_EQ(+module(i).slotNumber, expected[i].slot);
        EXPECT_EQ(+module(i).dimmNumber, expected[i].dimm);
    }
    // Processor 0 first; then by slot and socket.
    EXPECT_EQ(std::vector<uint8_t>(gMemTag, gMemTag + 5), (std::vector<uint8_t>{0, 4, 3, 2, 1}));
}

TEST(MemoryInventory, MakersDeviceRecordsByPosition) {
    std::vector<Structure> table{array(0x1000)};
    const std::string long_part(300, 'P');
    for (uint16_t i = 0; i < 6; ++i) {
        Dimm d;
        d.handle = static_cast<uint16_t>(0x1100 + i);
        d.detail = i == 4 ? 0x1080 : 0x0080;  // non-volatile on the fifth
        d.part = i == 1 ? long_part.c_str() : "PN-X";
        table.push_back(device(d));
    }
    // One flag byte for each 0xE8 record. With a matching owner, 0x02 gives kind 1, 0x01 and 0x0D
    // give kind 3, and 0x0C gives kind 2.
    const uint8_t flags[] = {0x02, 0x01, 0x00, 0x0C, 0x0D};
    for (uint16_t i = 0; i < 5; ++i) {
        // A record counts only if it stands at the device's position and also names its handle.
        // The third names the sixth device, so neither gets anything: the third device finds a
        // foreign handle, and the sixth has no record at its position.
        uint16_t owner = i == 2 ? 0x1105 : static_cast<uint16_t>(0x1100 + i);  // the third names another
        table.push_back(Structure(0xE8, static_cast<uint16_t>(0xE800 + i), 0x0E)
                            .u16(0x04, owner)
                            .u8(0x06, flags[i])
                            .u16(0x0A, static_cast<uint16_t>(0xA0 + i))
                            .u16(0x0C, static_cast<uint16_t>(0xB0 + i)));
    }
    ASSERT_TRUE(load_by_scan(assemble(table)));
    // Has to be in place before the parse, which is where the listing affects the result.
    write_efi_listing("SMBIOS=0xE0000\n");  // present: the non-volatile bit counts
    ASSERT_EQ(SmbParseMemRecords(), 1);
    ASSERT_EQ(memCount, 6u);
    const uint64_t kinds[] = {1, 3, 0, 2, 3, 0};
    // The fourth device's 0x0C turns its detail from 7 into 15. The fifth has the non-volatile bit
    // set and the listing present, and ends at 12.
    const uint64_t details[] = {7, 7, 7, 15, 12, 7};
    for (uint32_t i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(+module(i).oemKind, kinds[i]);
        EXPECT_EQ(+module(i).typeDetail, details[i]);
        EXPECT_EQ(+module(i).oemValue1, kinds[i] != 0 ? 0xA0u + i : 0u);
    }
    // Kind 1 leaves the part number empty although the device names "PN-X"; the kind 3 modules
    // below carry theirs.
    EXPECT_STREQ(module(0).partNumber, "");
    EXPECT_EQ(std::string(module(1).partNumber), std::string(255, 'P')) << "cut to 255 characters";
    EXPECT_STREQ(module(4).partNumber, "PN-X");
}

TEST(MemoryInventory, NonVolatileNeedsTheEfiListing) {
    Dimm d;
    d.detail = 0x1080;
    // The same 0x0C flags as the fourth device above, now on a device with the non-volatile bit.
    // Without the listing that bit changes nothing, so the result is again kind 2 and detail 15.
    ASSERT_TRUE(
        load_by_scan(assemble({array(0x1000), device(d), Structure(0xE8, 0xE800, 0x0E).u16(4, 0x1100).u8(6, 0x0C)})));
    ASSERT_EQ(SmbParseMemRecords(), 1);
    EXPECT_EQ(+module(0).oemKind, 2u);
    EXPECT_EQ(+module(0).typeDetail, 15u);
}

TEST(MemoryInventory, FullTableAndLaterCalls) {
    std::vector<Structure> table{array(0x1000)};
    // Two devices more than the 128 the inventory holds; the surplus is dropped and the parse
    // still succeeds.
    for (uint16_t i = 0; i < 130; ++i) {
        Dimm d;
        d.handle = static_cast<uint16_t>(0x1100 + i);
        // Without a locator the sockets are numbered 1 to 128 in table order, so the sorted index
        // must come out as the identity.
        d.locator = "";
        table.push_back(device(d));
    }
    ASSERT_TRUE(load_by_scan(assemble(table)));
    ASSERT_EQ(SmbParseMemRecords(), 1);
    ASSERT_EQ(memCount, 128u);
    EXPECT_EQ(+module(127).dimmNumber, 128u);
    for (uint32_t i = 0; i < 128; ++i) EXPECT_EQ(gMemTag[i], i);
    SmbMemModule *kept = gMemoryMod[5];
    uint8_t *first_index = gMemTag;

    DeinitSMBIOS();
    Dimm one;
    one.locator = "PROC 3";
    ASSERT_TRUE(load_by_scan(assemble({array(0x1000), device(one)})));
    ASSERT_EQ(SmbParseMemRecords(), 1);
    EXPECT_EQ(memCount, 1u);
    EXPECT_EQ(+module(0).procNumber, 3u);
    EXPECT_EQ(gMemoryMod[5], kept) << "modules stay allocated for later calls";
    EXPECT_NE(gMemTag, nullptr);
    (void)first_index;  // released and replaced: not dereferenced
}

TEST(MemoryInventory, NothingWithoutTableOrArrays) {
    // A leftover count, to show that the parse resets it even when there is no table to read.
    memCount = 7;
    EXPECT_EQ(SmbParseMemRecords(), 0);
    EXPECT_EQ(memCount, 0u);
    uint32_t total = 99;
    EXPECT_EQ(SmbGetTotalMemory(&total), 0);
    EXPECT_EQ(total, 99u);
    uint64_t proc = 1, slot = 1, socket = 1;
    EXPECT_EQ(SmbFindMemoryLocation(0, &proc, &slot, &socket), 0);

    Dimm d;
    // A device whose array is not in the table: the parse fails and leaves no index, and the total
    // then fails too. In the last case below an array exists, so both calls succeed with nothing
    // listed and a total of 0.
    ASSERT_TRUE(load_by_scan(assemble({device(d)})));
    EXPECT_EQ(SmbParseMemRecords(), 0);
    EXPECT_EQ(gMemTag, nullptr);
    EXPECT_EQ(SmbGetTotalMemory(&total), 0);

    DeinitSMBIOS();
    ASSERT_TRUE(load_by_scan(assemble({array(0x1000, 4), device(d)})));
    EXPECT_EQ(SmbParseMemRecords(), 1) << "an array that is not system memory lists nothing";
    EXPECT_EQ(memCount, 0u);
    EXPECT_EQ(SmbGetTotalMemory(&total), 1);
    EXPECT_EQ(total, 0u);
}

TEST(MemoryInventory, CompareOrdersByProcessorSlotSocket) {
    SmbMemModule x{}, y{};
    x.procNumber = 1;
    x.dimmNumber = 2;
    y.procNumber = 0;
    y.dimmNumber = 7;
    // The processor outweighs the socket: x sorts after y although its socket number, 2, is below
    // 7.
    EXPECT_GT(cmpMemEntry(&x, &y), 0);
    EXPECT_EQ(cmpMemEntry(&y, &x), -1);
    y.procNumber = 1;
    y.slotNumber = 3;
    // The result is the plain difference of the first field that differs, here 0 - 3 for the slots
    // and then 2 - 7 for the sockets.
    EXPECT_EQ(cmpMemEntry(&x, &y), -3);
    y.slotNumber = 0;
    EXPECT_EQ(cmpMemEntry(&x, &y), -5);
    EXPECT_EQ(cmpMemEntry(&x, &x), 0);
}

}  // namespace
