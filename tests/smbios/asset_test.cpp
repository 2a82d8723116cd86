// Serial numbers, asset tag, UUID and product ID, and chassis form factors.
#include <gtest/gtest.h>

#include <cstring>

#include "server_table.h"
#include "tavcommon.h"

using namespace smbtest;

namespace {

// Points the globals sinfo and sinfo2 at the fixture's own blocks, which are filled with 0x5A.
// Fields that the parser fails to clear, or bytes that it should leave alone, then show up.
class AssetTest : public testing::Test {
protected:
    void SetUp() override {
        memset(&info_, 0x5A, sizeof info_);  // the agent's own bytes must survive
        memset(&info2_, 0x5A, sizeof info2_);
        // SmbParseAssetMgmt sets this flag but never clears it, so it has to start at zero for a
        // test to see it being set.
        info2_.serialDiffers = 0;
        sinfo = &info_;
        sinfo2 = &info2_;
    }
    void TearDown() override {
        // The blocks are members of the fixture and die with it; the globals must not keep
        // pointing at them.
        sinfo = nullptr;
        sinfo2 = nullptr;
    }
    void expect_agent_bytes_untouched() {
        for (uint8_t b : info_.agentOwn1) EXPECT_EQ(b, 0x5A);
        for (uint8_t b : info_.agentOwn2) EXPECT_EQ(b, 0x5A);
    }
    // The serial is string field 0x07, and the UUID is the 16 bytes from 0x08, all 0x01, so its
    // text is easy to foresee.
    static Structure system(const char *serial) {
        return Structure(1, 0x100, 0x1B).str(0x07, serial).raw(0x08, std::string(16, '\x01'));
    }
    static Structure board(const char *product) {
        return Structure(2, 0x200, 0x0F).str(0x05, product).str(0x08, "BOARD-TAG");
    }
    static Structure chassis() {
        return Structure(3, 0x300, 0x15).u8(0x05, 0x17).str(0x07, "CHASSIS-SN").str(0x08, "CHASSIS-TAG");
    }
    // The byte at 0x04 holds the number of strings. The texts are appended without a field that
    // refers to them, since OEM strings are found by number alone.
    static Structure oem_strings(const std::vector<std::string> &texts) {
        Structure s(11, 0xB00, 5);
        s.u8(0x04, static_cast<uint8_t>(texts.size()));
        for (const auto &t : texts) s.extra(t);
        return s;
    }
    SmbSysInfo info_;
    SmbSysInfo2 info2_;
};

TEST_F(AssetTest, TwoSocketServer) {
    ASSERT_TRUE(load_by_scan(assemble(two_socket_server())));
    EXPECT_EQ(SmbParseAssetMgmt(), 1);
    EXPECT_STREQ(info_.serialNumber, "MXQ82103FG") << "the maker's serial differs from the system's";
    EXPECT_STREQ(info_.assetTag, "BOARD-TAG-1");
    EXPECT_STREQ(info_.productId, "871940-B21");
    // The unary plus passes a copy of the value, because EXPECT_EQ takes its arguments by
    // reference and a packed field or bit-field may not allow that.
    EXPECT_EQ(+info2_.serialDiffers, 1u);
    EXPECT_STREQ(info2_.systemSerial, "CZJ0250ABC");
    EXPECT_STREQ(info2_.uuid, "33221100-5544-7766-8899-AABBCCDDEEFF");
    // Text fields are zero past their text.
    EXPECT_EQ(+info_.serialNumber[255], 0);
    // A UUID text has 36 characters at indexes 0 to 35, so index 36 is its terminator and 255 lies
    // well inside the zeroed rest.
    EXPECT_EQ(+info2_.uuid[36], 0);
    EXPECT_EQ(+info2_.uuid[255], 0);
    expect_agent_bytes_untouched();
    EXPECT_EQ(FindChassisFormFactor(23), 7);
}

TEST_F(AssetTest, AssetTagFromBoardOrChassis) {
    // The rows show which product names select the board's tag: VW counts at the start or later,
    // while VN counts only behind other text. In all other rows, and without a baseboard, the
    // chassis tag is taken.
    struct Row {
        const char *product;  // null: no baseboard structure
        const char *tag;
    };
    const Row rows[] = {{"Server Mk7 board", "CHASSIS-TAG"}, {"VW-100", "BOARD-TAG"}, {"Mk7 VN", "BOARD-TAG"},
                        {"VN only", "CHASSIS-TAG"},          {"Mk7 VW", "BOARD-TAG"}, {nullptr, "CHASSIS-TAG"}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.product ? row.product : "(no baseboard)");
        // A load stays in place until it is ended, so each row must drop the previous table before
        // it can load its own.
        DeinitSMBIOS();
        std::vector<Structure> table{chassis()};
        if (row.product) table.push_back(board(row.product));
        ASSERT_TRUE(load_by_scan(assemble(table)));
        SmbParseAssetMgmt();
        EXPECT_STREQ(info_.assetTag, row.tag);
        EXPECT_STREQ(info_.serialNumber, "CHASSIS-SN") << "no system structure: the chassis serial";
    }
}

TEST_F(AssetTest, SerialFromSystemUnlessTheMakersDiffers) {
    // Without a structure of type 0xE2 there is no maker's serial to compare, so the system's
    // serial wins over the chassis serial and the flag stays clear.
    ASSERT_TRUE(load_by_scan(assemble({chassis(), system("SYS-SN")})));
    SmbParseAssetMgmt();
    EXPECT_STREQ(info_.serialNumber, "SYS-SN");
    EXPECT_EQ(+info2_.serialDiffers, 0u);

    DeinitSMBIOS();
    ASSERT_TRUE(
        load_by_scan(assemble({chassis(), system("SYS-SN"), Structure(0xE2, 0xE20, 0x15).str(0x14, "SYS-SN")})));
    info2_.serialDiffers = 1;  // from an earlier call: never cleared
    SmbParseAssetMgmt();
    EXPECT_STREQ(info_.serialNumber, "SYS-SN");
    EXPECT_EQ(+info2_.serialDiffers, 1u);
    // The system serial and UUID in the second block are filled only when the two serials differ.
    // Equal serials leave them empty, even with the flag still set.
    EXPECT_STREQ(info2_.systemSerial, "");
    EXPECT_STREQ(info2_.uuid, "");

    DeinitSMBIOS();
    // The serials differ only in case, which is enough to take the maker's, set the second block's
    // texts and keep the system's serial there.
    ASSERT_TRUE(load_by_scan(assemble({system("SYS-SN"), Structure(0xE2, 0xE20, 0x15).str(0x14, "sys-sn")})));
    info2_.serialDiffers = 0;
    SmbParseAssetMgmt();
    EXPECT_STREQ(info_.serialNumber, "sys-sn") << "compared byte for byte";
    EXPECT_STREQ(info2_.systemSerial, "SYS-SN");
    EXPECT_STREQ(info2_.uuid, "01010101-0101-0101-0101-010101010101");
    EXPECT_STREQ(info_.assetTag, "") << "no chassis: no asset tag";
}

TEST_F(AssetTest, ProductIdFromTheLastOemStringWithThePrefix) {
    struct Row {
        std::vector<std::string> strings;
        const char *id;
    };
    // 33 dots and the 12 characters of the prefix make 45, one more than the limit of 44.
    const std::string far = std::string(33, '.') + "Product ID: TOO-FAR";  // prefix ends past 44
    // A later string without the prefix does not erase an earlier ID, the prefix may stand in the
    // middle of a string, and an ID is cut to 32 characters.
    const Row rows[] = {
        {{"Product ID: AB-12", "Product ID: CD-34"}, "CD-34"},
        {{"Product ID: AB-12", "nothing here"}, "AB-12"},
        {{"Product ID: "}, ""},
        {{far}, ""},
        {{"Product ID: 0123456789ABCDEF0123456789ABCDEF-and-more"}, "0123456789ABCDEF0123456789ABCDEF"},
        {{"Asset 7, Product ID: XY-9"}, "XY-9"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.strings.back());
        DeinitSMBIOS();
        ASSERT_TRUE(load_by_scan(assemble({oem_strings(row.strings)})));
        SmbParseAssetMgmt();
        EXPECT_STREQ(info_.productId, row.id);
    }
}

TEST_F(AssetTest, NoTableClearsTheFields) {
    // The call returns 1 even with no table loaded. Success therefore says nothing about data
    // being found; callers have to look for empty fields.
    EXPECT_EQ(SmbParseAssetMgmt(), 1);
    EXPECT_STREQ(info_.serialNumber, "");
    EXPECT_STREQ(info_.assetTag, "");
    EXPECT_STREQ(info_.productId, "");
    EXPECT_STREQ(info2_.systemSerial, "");
    EXPECT_STREQ(info2_.uuid, "");
    EXPECT_EQ(+info_.serialNumber[200], 0);
    expect_agent_bytes_untouched();

    sinfo = nullptr;
    sinfo2 = nullptr;
    EXPECT_EQ(SmbParseAssetMgmt(), 1) << "blocks not set are not written through";
}

TEST(ChassisFormFactor, EveryChassisType) {
    // Indexed by chassis type from 0 to 25. Type 0 and types above 25 give 1, the same code as
    // several known types.
    const int codes[26] = {1, 1, 1, 4, 4, 4, 6, 5, 2, 3, 3, 3, 1, 4, 3, 4, 4, 1, 1, 1, 1, 1, 1, 7, 1, 8};
    for (int type = 0; type <= 25; ++type) EXPECT_EQ(FindChassisFormFactor(type), codes[type]) << type;
    EXPECT_EQ(FindChassisFormFactor(26), 1);
    // 0x97 is type 23 with bit 7 set. Type 23 alone gives 7, so a result of 1 shows that the bit
    // is kept in the lookup.
    EXPECT_EQ(FindChassisFormFactor(0x97), 1) << "the lock bit is not masked";
    EXPECT_EQ(FindChassisFormFactor(0x117), 7) << "only the low 8 bits count";
    // Row i describes type i + 1, so the rows start at type 1 and type 0 has none among them.
    for (int i = 0; i < 25; ++i) EXPECT_EQ(+SmbChassisFormFactorTable[i].chassisType, i + 1);
}

}  // namespace
