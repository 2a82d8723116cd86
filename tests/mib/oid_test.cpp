// OID records: dotted text in and out, copies, value arrays, ordering, the
// vendor-branch test, the keyword tables, and what the library exports of them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tavcommon.h"
#include "test_support.h"

namespace {

using Subids = std::vector<uint32_t>;

// Releases records through the library's own delete function, so a record is freed even when a
// failed ASSERT leaves the test early.
struct OidDeleter {
    void operator()(zynoid *oid) const { zyn_delete_oid(oid); }
};
using Oid = std::unique_ptr<zynoid, OidDeleter>;

// Needs a record that is not null and a length that is not negative, since the length is used as
// the end of the range.
Subids subids_of(const zynoid *oid) { return Subids(oid->subids, oid->subids + oid->length); }

// The values are widened because this constructor reads 64-bit input. They come from 32-bit
// values, so its cut back to 32 bits changes nothing.
Oid oid_of(const Subids &values) {
    std::vector<uint64_t> wide(values.begin(), values.end());
    return Oid(zyn_make_oid_from_ulp_length(wide.data(), static_cast<int>(wide.size())));
}

std::string dotted(const zynoid *oid) {
    // A sub-identifier takes at most the eleven characters of -2147483648 and a dot, hence 12
    // each. The added byte leaves an empty record room for its terminator.
    std::vector<char> room(12 * static_cast<size_t>(std::max<int>(oid->length, 0)) + 1, 'x');
    zyn_make_dot_from_oid(oid, room.data());
    return room.data();
}

TEST(OidFromDot, ParsesDottedText) {
    // A text gives one slot more than it has dots, and a slot without a number is 0, so "." gives
    // {0, 0}. This differs from cvt_str_to_int_array, which drops empty pieces. Numbers keep their
    // low 32 bits: 4294967296 becomes 0 and -1 becomes 4294967295.
    struct Case {
        const char *text;
        Subids expected;
    } cases[] = {
        {"1.3.6.1", {1, 3, 6, 1}},
        {"ENTERPRISES.42.1", {1, 3, 6, 1, 4, 1, 42, 1}},
        {"enterprises.9047.2", {1, 3, 6, 1, 4, 1, 9047, 2}},
        {"enterprises", {1, 3, 6, 1, 4, 1}},
        {"Enterprises2.5", {1, 3, 6, 1, 4, 12, 5}},  // the word is replaced, not followed by a dot
        {"enterprise.1", {0, 1}},                    // not the whole word: parsed as is
        {".1.3.6", {0, 1, 3, 6}},
        {"1..3", {1, 0, 3}},
        {"1.3.", {1, 3, 0}},  // the slot after a trailing dot is 0
        {"", {0}},            // one slot, 0
        {".", {0, 0}},
        {" 7. -1.+5", {7, 4294967295u, 5}},
        {"4294967295.4294967296.2147483648", {4294967295u, 0, 2147483648u}},
        {"1.x.3", {1, 0, 3}},
        {"1.3abc.4", {1, 3, 4}},  // the rest up to the next dot is passed over
    };
    for (const auto &c : cases) {
        Oid oid(zyn_make_oid_from_dot(c.text));
        ASSERT_NE(oid, nullptr) << c.text;
        EXPECT_EQ(oid->length, static_cast<int16_t>(c.expected.size())) << c.text;
        EXPECT_EQ(subids_of(oid.get()), c.expected) << c.text;
    }
    EXPECT_EQ(zyn_make_oid_from_dot(nullptr), nullptr);
}

TEST(OidFromDot, LongTextsHaveNoFixedLimitUpToTheLengthField) {
    // The work text grows with the input: "enterprises" and 32000 more components.
    std::string text = "enterprises";
    // The word stands for six sub-identifiers, so the appended number i lands at index 6 + i. That
    // gives a length of 32006, with 31999 at index 32005 and the last 1 of the prefix at index 5.
    for (int i = 0; i < 32000; ++i) text += "." + std::to_string(i);
    Oid oid(zyn_make_oid_from_dot(text.c_str()));
    ASSERT_NE(oid, nullptr);
    ASSERT_EQ(oid->length, 32006);
    EXPECT_EQ(oid->subids[5], 1u);
    EXPECT_EQ(oid->subids[32005], 31999u);

    // More sub-identifiers than a 16-bit signed length can count is refused
    // rather than recorded with a wrapped length.
    std::string too_long(32767, '.');
    // 32767 dots make 32768 slots, one more than a signed 16-bit length can hold. With one dot
    // fewer there are 32767 slots, the largest length accepted.
    EXPECT_EQ(zyn_make_oid_from_dot(too_long.c_str()), nullptr);
    too_long.pop_back();
    Oid widest(zyn_make_oid_from_dot(too_long.c_str()));
    ASSERT_NE(widest, nullptr);
    EXPECT_EQ(widest->length, 32767);
}

TEST(OidFromValues, CutsCountAndValues) {
    const uint64_t wide[] = {1, 0x100000005ull, UINT64_MAX};
    Oid from_wide(zyn_make_oid_from_ulp_length(wide, 3));
    ASSERT_NE(from_wide, nullptr);
    // The second value is 2^32 + 5, and its low 32 bits are 5.
    EXPECT_EQ(subids_of(from_wide.get()), (Subids{1, 5, 4294967295u}));

    const int32_t narrow[] = {1, -1, INT32_MIN};
    Oid from_narrow(zyn_make_oid_from_intp_length(narrow, 3));
    ASSERT_NE(from_narrow, nullptr);
    // Negative input keeps its bit pattern, so -1 is stored as 4294967295 and INT32_MIN as
    // 2147483648.
    EXPECT_EQ(subids_of(from_narrow.get()), (Subids{1, 4294967295u, 2147483648u}));

    // The count is taken as its low 16 bits, signed.
    Oid wrapped(zyn_make_oid_from_intp_length(narrow, 65536 + 2));
    // 65538 is 0x10002, whose low 16 bits are 2, so just the first two values are taken.
    ASSERT_NE(wrapped, nullptr);
    EXPECT_EQ(subids_of(wrapped.get()), (Subids{1, 4294967295u}));

    // A null array is accepted with a count of 0, and the record still gets an array pointer that
    // is not null.
    Oid empty(zyn_make_oid_from_ulp_length(nullptr, 0));
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->length, 0);
    EXPECT_NE(empty->subids, nullptr);

    // 0x8000 becomes -32768 and 0x1FFFF becomes -1, so both are refused although the count passed
    // in is positive.
    for (int count : {-1, 0x8000, 0x1FFFF})  // negative once cut to 16 bits
        EXPECT_EQ(zyn_make_oid_from_intp_length(narrow, count), nullptr) << count;
    EXPECT_EQ(zyn_make_oid_from_ulp_length(nullptr, 2), nullptr);
}

TEST(OidCopy, IsAnIndependentEqualRecord) {
    Oid source(zyn_make_oid_from_dot("1.3.6.1.4.1.9047.7"));
    Oid copy(zyn_make_oid_from_oid(source.get()));
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy->subids, source->subids);
    EXPECT_EQ(subids_of(copy.get()), subids_of(source.get()));
    // Changing the source after the copy shows that the two records do not share their array.
    // Index 7 is the last of the eight sub-identifiers.
    source->subids[7] = 8;
    EXPECT_EQ(copy->subids[7], 7u);

    Oid empty_source(zyn_make_oid_from_ulp_length(nullptr, 0));
    // An empty record is copied to another empty record, while a null source gives null.
    Oid empty_copy(zyn_make_oid_from_oid(empty_source.get()));
    ASSERT_NE(empty_copy, nullptr);
    EXPECT_EQ(empty_copy->length, 0);
    EXPECT_EQ(zyn_make_oid_from_oid(nullptr), nullptr);
    zyn_delete_oid(nullptr);
}

// Sub-identifiers are stored unsigned but written as signed numbers, so 4294967295 comes out as
// "-1". The parser turns "-1" back into 4294967295, so no value is lost on the way.
TEST(DotFromOid, WritesSignedSubidsWithinTheRoom) {
    struct Case {
        Subids subids;
        const char *expected;
    } cases[] = {
        {{1, 3, 6, 1}, "1.3.6.1"},
        {{4294967295u}, "-1"},
        {{2147483647u, 2147483648u}, "2147483647.-2147483648"},
        {{0}, "0"},
        {{}, ""},
    };
    for (const auto &c : cases) {
        Oid oid = oid_of(c.subids);
        EXPECT_EQ(dotted(oid.get()), c.expected);
    }

    // The widest text fills exactly the room of 12 characters per
    // sub-identifier and the terminator, and nothing after it.
    Oid widest = oid_of(Subids(20, 2147483648u));
    // The 16 extra bytes are a guard area behind the 241 that the text and its terminator may use;
    // a write into it would replace a '#'.
    std::vector<char> room(12 * 20 + 1 + 16, '#');
    zyn_make_dot_from_oid(widest.get(), room.data());
    std::string text = room.data();
    // Twenty numbers of eleven characters and the 19 dots between them make 239.
    EXPECT_EQ(text.size(), 12u * 20 - 1);
    EXPECT_EQ(std::count(text.begin(), text.end(), '.'), 19);
    EXPECT_TRUE(std::all_of(room.begin() + 12 * 20 + 1, room.end(), [](char c) { return c == '#'; }));

    char untouched[4] = "abc";
    // Without a record the buffer still gets an empty text, so a caller can read it in either
    // case. Without a buffer, as in the last call, nothing is written.
    zyn_make_dot_from_oid(nullptr, untouched);
    EXPECT_STREQ(untouched, "");
    zyn_make_dot_from_oid(widest.get(), nullptr);
}

TEST(DotFromOid, RoundTripsThroughText) {
    for (const char *text : {"1.3.6.1.4.1.9047.2.1.0", "0", "2147483647.1"}) {
        Oid oid(zyn_make_oid_from_dot(text));
        EXPECT_EQ(dotted(oid.get()), text);
    }
}

TEST(CompareOids, OrdersUnsignedAndPrefixFirst) {
    struct Case {
        const char *a, *b;
        int expected;
    } cases[] = {
        {"1.3.6", "1.3.6.1", -1},
        {"1.3.7", "1.3.6.1", 1},
        {"1.3", "1.3", 0},
        {"1.4294967295", "1.1", 1},
        {"1.2147483648", "1.2147483647", 1},
        {"2", "1.9.9", 1},
        {"1.3.6.1.4.1.9047.2", "1.3.6.1.4.1.9047.10", -1},
    };
    for (const auto &c : cases) {
        Oid a(zyn_make_oid_from_dot(c.a)), b(zyn_make_oid_from_dot(c.b));
        EXPECT_EQ(zyn_compare_oids(a.get(), b.get()), c.expected) << c.a << " vs " << c.b;
        // Swapping the arguments must turn the sign, otherwise a sort using this comparison would
        // have no consistent order.
        EXPECT_EQ(zyn_compare_oids(b.get(), a.get()), -c.expected) << c.b << " vs " << c.a;
    }
    Oid empty(zyn_make_oid_from_ulp_length(nullptr, 0)), one(zyn_make_oid_from_dot("0"));
    // The empty OID is a prefix of "0", so it comes first; the value 0 is not treated as absent.
    EXPECT_EQ(zyn_compare_oids(empty.get(), one.get()), -1);
    EXPECT_EQ(zyn_compare_oids(empty.get(), empty.get()), 0);
}

// Both OIDs need at least eight sub-identifiers, with 9047 at index 6 and equal values at index 7.
// What follows index 7 plays no part, so 9047.2.1 and 9047.2.5 match, while two OIDs under 9048 do
// not, even when equal.
TEST(SameBranchOids, NeedsTheVendorAndTheSameBranch) {
    struct Case {
        const char *a, *b;
        int expected;
    } cases[] = {
        {"1.3.6.1.4.1.9047.2.1", "1.3.6.1.4.1.9047.2.5", 1},
        {"1.3.6.1.4.1.9047.2", "1.3.6.1.4.1.9047.2", 1},
        {"1.3.6.1.4.1.9047.2", "1.3.6.1.4.1.9047.3", 0},
        {"9.9.9.9.9.9.9047.4.1", "1.3.6.1.4.1.9047.4", 1},  // the prefix is not compared
        {"1.3.6.1.4.1.9048.2", "1.3.6.1.4.1.9048.2", 0},
        {"1.3.6.1.4.1.9047.2", "1.3.6.1.4.1.9048.2", 0},
        {"1.3.6.1.4.1.9047", "1.3.6.1.4.1.9047", 0},  // shorter than 8
        {"1.3.6.1.4.1.9047", "1.3.6.1.4.1.9047.2", 0},
    };
    for (const auto &c : cases) {
        Oid a(zyn_make_oid_from_dot(c.a)), b(zyn_make_oid_from_dot(c.b));
        EXPECT_EQ(zyn_same_branch_oids(a.get(), b.get()), c.expected) << c.a << " / " << c.b;
        EXPECT_EQ(zyn_same_branch_oids(b.get(), a.get()), c.expected) << c.b << " / " << c.a;
    }
}

TEST(MibKeywords, DatatypeCodesAndTexts) {
    const char *keywords[] = {"Aggregate",      "Counter",  "DisplayString", "Gauge",       "INTEGER",  "IpAddress",
                              "NetworkAddress", "ObjectID", "OctetString",   "PhysAddress", "TimeTicks"};
    // A code is the position in the list above counted from 1, so the list must stay in code
    // order. Keywords are found in mixed and in lower case, and the text for a code comes back in
    // upper case.
    for (int code = 1; code <= 11; ++code) {
        std::string keyword = keywords[code - 1], upper = keyword, lower = keyword;
        std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
        std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
        EXPECT_EQ(zyn_mib_datatype(keyword.c_str()), code);
        EXPECT_EQ(zyn_mib_datatype(lower.c_str()), code);
        EXPECT_STREQ(zyn_mib_datatype_str(code), upper.c_str());
    }
    // The whole word must match: "Gauge32" and "Counter " with its trailing blank are unknown.
    // Code 0 has the text "UNKNOWN", which is itself no keyword.
    for (const char *other : {"Integer32", "Gauge32", "Counter ", "", "UNKNOWN"})
        EXPECT_EQ(zyn_mib_datatype(other), 0) << other;
    EXPECT_EQ(zyn_mib_datatype(nullptr), 0);
    for (int code : {0, 12, -1, INT32_MIN}) EXPECT_STREQ(zyn_mib_datatype_str(code), "UNKNOWN") << code;
}

TEST(MibKeywords, AccessAndStatus) {
    struct Case {
        const char *keyword;
        int access, status;
    } cases[] = {
        {"not-accessible", 1, 0}, {"Read-Only", 2, 0},  {"Read-Write", 3, 0}, {"READ-WRITE", 3, 0},
        {"read-create", 0, 0},    {"deprecated", 0, 1}, {"MANDATORY", 0, 2},  {"Optional", 0, 3},
        {"obsolete", 0, 0},       {"", 0, 0},
    };
    // Both lookups get the same word, so a word of one table must give 0 in the other:
    // "deprecated" is a status and no access.
    for (const auto &c : cases) {
        EXPECT_EQ(zyn_mib_access(c.keyword), c.access) << c.keyword;
        EXPECT_EQ(zyn_mib_status(c.keyword), c.status) << c.keyword;
    }
    EXPECT_EQ(zyn_mib_access(nullptr), 0);
    EXPECT_EQ(zyn_mib_status(nullptr), 0);
    const char *texts[] = {"UNKNOWN", "NOT-ACCESSIBLE", "READ-ONLY", "READ-WRITE", "UNKNOWN"};
    // Code 4 lies one past the last access code and checks the upper end of the table, as -1 below
    // checks the lower.
    for (int code = 0; code <= 4; ++code) EXPECT_STREQ(zyn_mib_access_str(code), texts[code]) << code;
    EXPECT_STREQ(zyn_mib_access_str(-1), "UNKNOWN");
}

}  // namespace
