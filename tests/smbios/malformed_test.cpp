// Tables a broken firmware can produce: every reader stays inside the table
// copy (the sanitizer build turns any stray read into a failure) and treats
// what does not fit as missing.
#include <gtest/gtest.h>

#include <cstring>

#include "exercise.h"
#include "smbios_fixture.h"
#include "tavcommon.h"

using namespace smbtest;

namespace {

// Serves bytes as the table with the entry point declaring length bytes.
bool load_raw(const std::string &bytes, size_t length) {
    MemoryImage()
        .put(kScanArea + 0x40, entry_point(static_cast<uint16_t>(length), kTableAddress))
        .put(kTableAddress, bytes)
        .write();
    return InitSMBIOS() == 1;
}

std::string good() { return Structure(1, 0x0001, 0x1B).str(0x04, "Maker").str(0x07, "SN-1").bytes(); }

struct MalformedCase {
    const char *name;
    std::string bytes;
    size_t walked;  // structures the walker hands out
    long cut = 0;   // the entry point declares this many bytes fewer
};

const MalformedCase kCases[] = {
    {"LengthByteRunsPastTheEnd", good() + std::string("\x04\x30\x01\x00\x03\x03\x00\x00\x00\x00", 10), 1},
    {"LengthByteFillsTheRestExactly", good() + std::string("\x04\x0A\x01\x00\x03\x03\x00\x00\x00\x00", 10), 1},
    {"StringsRunPastTheEnd", good() + Structure(2, 2, 8).str(4, "x").string_area("no terminator").bytes(), 1},
    {"MissingDoubleNul", good() + Structure(2, 2, 8).u8(4, 1).string_area(std::string("abc\0", 4)).bytes(), 1},
    {"OneNulAfterNoStrings", good() + Structure(127, 2, 4).string_area(std::string(1, '\0')).bytes(), 1},
    {"ShorterThanAHeader", std::string("\x01\x04\x00", 3), 0},
    {"OneStrayByteAtTheEnd", good() + "\x11", 1},
    {"LengthBelowTheHeader", good() + std::string("\x11\x02\x00\x00\x00\x00", 6), 1},
    {"LengthZero", std::string("\x00\x00\x00\x00\x00\x00", 6) + good(), 0},
    {"TableLengthCutsTheLastStructure", good() + good() + good(), 2, 3},
    {"TableLengthCutsTheDoubleNul", good() + good(), 1, 1},
    {"HeaderOnlyTable", std::string("\x7F\x04\xFF\xFF", 4), 0},
};

void PrintTo(const MalformedCase &c, std::ostream *os) { *os << c.name; }

class MalformedTable : public testing::TestWithParam<MalformedCase> {};

TEST_P(MalformedTable, ReadersStayInsideTheCopy) {
    const MalformedCase &c = GetParam();
    ASSERT_TRUE(load_raw(c.bytes, c.bytes.size() - static_cast<size_t>(c.cut)));
    EXPECT_EQ(walk_all().size(), c.walked);
    exercise_every_reader();
}

INSTANTIATE_TEST_SUITE_P(Tables, MalformedTable, testing::ValuesIn(kCases),
                         [](const auto &instance) { return std::string(instance.param.name); });

TEST(MalformedTables, ZeroLengthTableIsNoTable) {
    EXPECT_FALSE(load_raw(good(), 0));
    EXPECT_EQ(IsSMBIOSAvailable(), 0);
}

TEST(MalformedTables, StringNumbersPastTheLastStringGiveEmptyTexts) {
    std::string table = assemble({
        Structure(1, 0x0100, 0x1B).str(0x04, "Maker").u8(0x07, 5),  // serial: string 5 of 1
        Structure(3, 0x0300, 0x15).u8(0x07, 0xFF).u8(0x08, 2),      // strings named, none there
        Structure(4, 0x0400, 0x28)
            .u8(0x05, 3)
            .u8(0x06, 0xB3)
            .u8(0x10, 3)
            .u8(0x18, 0x41)
            .u16(0x1A, 0xFFFF)
            .u16(0x1C, 0xFFFF)
            .u16(0x1E, 0xFFFF)
            .str(0x04, "Proc 4"),
        Structure(11, 0x0B00, 5).u8(0x04, 200).extra("Product ID: Z-1").extra("last"),
    });
    ASSERT_TRUE(load_raw(table, table.size()));
    uint8_t *system = nullptr;
    ASSERT_EQ(SmbGetRecordByType(1, 0, &system), 1);
    EXPECT_STREQ(SmbGetStringByNumber(system, 2), "");
    EXPECT_STREQ(SmbGetStringByNumber(system, 0xFFFF), "");

    ASSERT_EQ(SmbParseProcRecords(), 1);
    EXPECT_STREQ(gCpu_tbl[0]->name, "Intel Xeon");
    EXPECT_EQ(+gCpu_tbl[0]->procNumber, 4u);
    EXPECT_EQ(+gCpu_tbl[0]->vendor, 1);

    SmbSysInfo info{};
    SmbSysInfo2 info2{};
    sinfo = &info;
    sinfo2 = &info2;
    SmbParseAssetMgmt();
    EXPECT_STREQ(info.serialNumber, "");
    EXPECT_STREQ(info.assetTag, "");
    EXPECT_STREQ(info.productId, "Z-1") << "string numbers past the last give nothing, the real ones count";
    sinfo = nullptr;
    sinfo2 = nullptr;
}

TEST(MalformedTables, FieldsPastAShortFormattedAreaAreMissing) {
    // Each short structure is followed by bytes that would be taken for its
    // missing fields if they were read past its formatted area.
    std::string table = assemble({
        // An SMBIOS 2.0 processor: no cache handles, no core counts.
        Structure(4, 0x0400, 0x1A).u8(0x05, 3).u8(0x06, 0x0B).u8(0x18, 0x41).u16(0x16, 500),
        Structure(7, 0x0000, 0x13).u16(0x09, 0x0040),  // handle 0: not to be taken for a cache handle
        Structure(16, 0x1000, 0x0F).u8(0x05, 3),
        // An SMBIOS 2.1 memory device: no speed, attributes, extended size or configured speed.
        Structure(17, 0x1100, 0x15).u16(0x04, 0x1000).u16(0x0C, 0x7FFF).u8(0x0E, 0x09).u8(0x12, 0x1A),
        Structure(0xFF, 0xFFFF, 0x30).raw(4, std::string(0x2C, '\xFF')),
        // Maker's records too short for the handle they should carry.
        Structure(0xCA, 0xCA00, 5).u8(4, 0x00), Structure(0xC5, 0xC500, 5).u8(4, 0x04), Structure(0xE8, 0xE800, 4),
        Structure(9, 0x0900, 0x09).u8(0x05, 0x06),  // no slot id
        Structure(0xC0, 0xC000, 5),                 // no slot number
    });
    ASSERT_TRUE(load_raw(table, table.size()));

    ASSERT_EQ(SmbParseProcRecords(), 1);
    ASSERT_NE(gCpu_tbl[0], nullptr);
    EXPECT_EQ(gCache_tbl[0], nullptr) << "a 2.0 processor names no caches";
    EXPECT_EQ(+gCpu_tbl[0]->coreCount, 0);
    EXPECT_EQ(+gCpu_tbl[0]->currentSpeed, 500u);
    EXPECT_EQ(FindZynProcRec(0x0400), nullptr);
    EXPECT_EQ(FindZynProcRec(0x0004), nullptr) << "a record too short to hold a handle matches none";

    ASSERT_EQ(SmbParseMemRecords(), 1);
    ASSERT_EQ(memCount, 1u);
    const SmbMemModule &m = *gMemoryMod[0];
    EXPECT_EQ(+m.sizeKB, 0u) << "extended size missing";
    EXPECT_EQ(+m.speedMHz, 0u);
    EXPECT_EQ(+m.cycleTime, 0u);
    EXPECT_EQ(+m.ranks, 0u);
    EXPECT_EQ(+m.configuredSpeed, 0u);
    EXPECT_EQ(+m.formFactor, 19u);
    EXPECT_EQ(+m.oemKind, 0u);
    uint64_t proc = 0, slot = 0, socket = 0;
    EXPECT_EQ(SmbFindMemoryLocation(0x0000, &proc, &slot, &socket), 0);

    EXPECT_EQ(SmbFindPciSlotRecord(0), nullptr);
    EXPECT_EQ(SmbFindZynPciSlotRecord(0), nullptr);
    exercise_every_reader();
}

TEST(MalformedTables, HookThatReleasesTheTableEndsTheWalk) {
    std::string table = assemble({
        Structure(16, 0x1000, 0x0F).u8(0x05, 3),
        Structure(17, 0x1100, 0x15).u16(0x04, 0x1000),
        Structure(17, 0x1101, 0x15).u16(0x04, 0x1000),
    });
    ASSERT_TRUE(load_raw(table, table.size()));
    gWriteMemoduleMem = [](SmbMemModule *) {
        DeinitSMBIOS();
        return 0;
    };
    EXPECT_EQ(SmbParseMemRecords(), 1);
    gWriteMemoduleMem = nullptr;
    EXPECT_EQ(memCount, 1u);
}

}  // namespace
