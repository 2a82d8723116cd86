// Octet strings and MIB values: construction, release, and the printer's exact
// output on the standard output.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tavcommon.h"
#include "test_support.h"

namespace {

TEST(OctetString, CopiesBytesAndEndsWithZero) {
    // The zero in the middle shows that the length, not a terminator, decides how much is copied.
    const unsigned char bytes[] = {0x41, 0x00, 0x42};
    octetstring *string = zyn_make_octetstring(bytes, 3);
    ASSERT_NE(string, nullptr);
    EXPECT_EQ(string->length, 3);
    EXPECT_NE(static_cast<const void *>(string->data), static_cast<const void *>(bytes));
    EXPECT_EQ(memcmp(string->data, bytes, 3), 0);
    // The extra zero lies outside the length, so text can be read as a C string while the length
    // still counts just the bytes given.
    EXPECT_EQ(string->data[3], 0);
    zyn_delete_octetstring(string);

    // A null source is accepted when the length is 0. The result still has a buffer holding the
    // closing zero, so readers need no special case for an empty string.
    octetstring *empty = zyn_make_octetstring(nullptr, 0);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->length, 0);
    ASSERT_NE(empty->data, nullptr);
    EXPECT_EQ(empty->data[0], 0);
    zyn_delete_octetstring(empty);

    // A negative length is refused, and so is a null source with bytes to copy. Both return null,
    // which the delete function accepts.
    EXPECT_EQ(zyn_make_octetstring(bytes, -1), nullptr);
    EXPECT_EQ(zyn_make_octetstring(nullptr, 2), nullptr);
    zyn_delete_octetstring(nullptr);
}

TEST(OctetString, FromTextLeavesTheTerminatorOut) {
    // The empty text gives a real object of length 0; it is the null text below that gives null.
    for (const char *text : {"abc", "", "line\nwith spaces"}) {
        octetstring *string = zyn_make_octet_from_text(text);
        ASSERT_NE(string, nullptr);
        EXPECT_EQ(string->length, static_cast<int64_t>(strlen(text)));
        EXPECT_STREQ(reinterpret_cast<char *>(string->data), text);
        zyn_delete_octetstring(string);
    }
    EXPECT_EQ(zyn_make_octet_from_text(nullptr), nullptr);
}

TEST(MibValue, StartsEmptyAndOwnsItsOctets) {
    zynmibvalue *value = zyn_make_zynmibvalue();
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->type, 0);
    EXPECT_EQ(value->uvalue, 0u);
    EXPECT_EQ(value->ivalue, 0);
    EXPECT_EQ(value->octets, nullptr);
    // Released with the value: the leak checker of the sanitizer build sees a miss.
    value->octets = zyn_make_octet_from_text("1.3.6.1");
    // The value takes over the octet string stored in it. Releasing the string separately as well
    // would free it twice.
    zyn_delete_zynmibvalue(value);
    zyn_delete_zynmibvalue(nullptr);
}

struct Printed {
    std::string out;
    int result;
};

// Descriptor 1 is captured while the printer runs, and the lambda stores the return value by
// reference, so text and result come from the same call.
Printed print(zynmibvalue *value) {
    Printed printed{};
    printed.out = tavtest::capture_fd(1, [&] { printed.result = print_zynoid_value(value); });
    return printed;
}

// A value of type with its one field set from the case.
struct ValueCase {
    // The type selects the field the printer reads: ivalue for 2 and 67, uvalue for 65, octets for
    // 4, 6 and 64. Type 5 reads none of them, so its row sets both numbers to 7 to show that they
    // are left out.
    uint16_t type;
    int64_t ivalue;
    uint64_t uvalue;
    std::string octets;  // used when has_octets
    // Tells an octet string of length 0 from a null pointer, since the octets text is empty in
    // both cases.
    bool has_octets;
    std::string expected;
};

TEST(PrintValue, WritesEachTypeByteForByte) {
    // In octet strings letters, digits, blanks and tabs stand as they are, and other bytes become
    // hex, even printable ones such as the minus (2D) and the tilde (7E). Bytes from 0x80 up are
    // widened with their sign, so 0xFF prints as FFFFFFFF and 0x80 as FFFFFF80. Time ticks are
    // read from the signed field but printed unsigned, so -1 shows as 2^64 - 1.
    const ValueCase cases[] = {
        {2, -5, 0, "", false, "mib type is ZYN_INTEGER_TYPE, value = -5\n"},
        {2, INT64_MIN, 0, "", false, "mib type is ZYN_INTEGER_TYPE, value = -9223372036854775808\n"},
        {65, 0, UINT64_MAX, "", false, "mib type is ZYN_COUNTER_TYPE, value = 18446744073709551615\n"},
        {67, 360000, 0, "", false, "mib type is ZYN_TIME_TICKS_TYPE, value = 360000\n"},
        {67, -1, 0, "", false, "mib type is ZYN_TIME_TICKS_TYPE, value = 18446744073709551615\n"},
        {5, 7, 7, "", false, "mib type is ZYN_NULL_TYPE\n"},
        {6, 0, 0, "1.3.6.1.4.1.9047", true, "mib type is ZYN_OBJECT_ID_TYPE, value = 1.3.6.1.4.1.9047\n"},
        {4, 0, 0, std::string("A \x01\xFF", 4), true,
         "mib type is ZYN_OCTET_PRIM_TYPE, length=4 value = \nA 01FFFFFFFF\n"},
        {4, 0, 0, std::string("aZ09\t-\x00\x7F\x80~", 10), true,
         "mib type is ZYN_OCTET_PRIM_TYPE, length=10 value = \naZ09\t2D007FFFFFFF807E\n"},
        {4, 0, 0, "", true, "mib type is ZYN_OCTET_PRIM_TYPE, length=0 value = \n\n"},
        {64, 0, 0, std::string("\x0A\x00\x00\x01", 4), true,
         "mib type is ZYN_IP_ADDR_PRIM_TYPE, length=4 value = \n0A000001\n"},
        {66, 1, 1, "", false, "ERROR: mib type is not recognized (66)\n"},
        {0, 0, 0, "", false, "ERROR: mib type is not recognized (0)\n"},
        {65535, 0, 0, "", false, "ERROR: mib type is not recognized (65535)\n"},
        // Without an octet string: the header as for no bytes, nothing read from a null address.
        {4, 0, 0, "", false, "mib type is ZYN_OCTET_PRIM_TYPE, length=0 value = \n\n"},
        {64, 0, 0, "", false, "mib type is ZYN_IP_ADDR_PRIM_TYPE, length=0 value = \n\n"},
        {6, 0, 0, "", false, "mib type is ZYN_OBJECT_ID_TYPE, value = \n"},
    };
    for (const auto &c : cases) {
        zynmibvalue *value = zyn_make_zynmibvalue();
        ASSERT_NE(value, nullptr);
        value->type = c.type;
        value->ivalue = c.ivalue;
        value->uvalue = c.uvalue;
        // Passing data() and size() carries embedded zero bytes along. Without has_octets the
        // pointer stays null, as the constructor left it.
        if (c.has_octets) value->octets = zyn_make_octetstring(c.octets.data(), static_cast<int64_t>(c.octets.size()));
        Printed printed = print(value);
        EXPECT_EQ(printed.out, c.expected) << "type " << c.type;
        // The result is that of the last output call: the line end after bytes, else the whole line.
        int last = (c.type == 4 || c.type == 64) ? 1 : static_cast<int>(c.expected.size());
        // For -5 as an integer the whole line is one output call of 41 characters, so the result
        // is 41. For types 4 and 64 the closing line end is a call of its own and gives 1, however
        // many bytes came before it.
        EXPECT_EQ(printed.result, last) << "type " << c.type;
        zyn_delete_zynmibvalue(value);
    }
}

// A null value differs from an unknown type: it gives -1 and no text, while an unknown type prints
// its error line and returns that line's length.
TEST(PrintValue, NullValuePrintsNothing) {
    Printed printed = print(nullptr);
    EXPECT_EQ(printed.out, "");
    EXPECT_EQ(printed.result, -1);
}

}  // namespace
