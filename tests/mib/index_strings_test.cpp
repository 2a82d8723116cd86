// Index suffixes of names, index arrays as text, index order and OIDs as text.
// Buffers are sized exactly, on the heap, so that a write one byte too far
// shows under the address sanitizer.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "tavcommon.h"

namespace {

// A heap copy of text with no spare byte after its terminator.
std::vector<char> exact(const std::string &text) {
    // The range ends one past text.size(), so the terminator that c_str() supplies is copied too.
    // An empty text gives a vector of one zero byte.
    return std::vector<char>(text.c_str(), text.c_str() + text.size() + 1);
}

// The cut falls at the first dot whose next character is a digit or a minus. "ab.cd.2" passes over
// the dot before "cd", "ab..2" passes over its first dot because another dot follows it and so
// keeps "ab.", and ".5" leaves an empty name.
TEST(IndexStrings, BaseNameStopsAtTheFirstDotBeforeADigitOrMinus) {
    struct Case {
        const char *name, *base;
    } cases[] = {{"objB.3.-1", "objB"}, {"ab.cd.2", "ab.cd"}, {"objB", "objB"},   {"", ""},  {"objB.-1", "objB"},
                 {"ab..2", "ab."},      {"objB.x", "objB.x"}, {"objB.", "objB."}, {".5", ""}};
    for (const Case &c : cases) {
        std::vector<char> name = exact(c.name);
        EXPECT_STREQ(get_index_name(name.data()), c.base) << c.name;
    }
    EXPECT_EQ(get_index_name("a.1"), get_index_name("b.2"));  // one process-wide buffer

    // 59 characters fit; a longer base name is cut to them.
    std::string longest(59, 'n'), longer(200, 'm');
    // Comparing with a std::string compares characters, not addresses, and it is done before the
    // next call reuses the shared buffer.
    EXPECT_EQ(get_index_name((longest + ".1").c_str()), longest);
    EXPECT_EQ(get_index_name((longer + ".1").c_str()), longer.substr(0, 59));
    EXPECT_EQ(get_index_name(longer.c_str()), longer.substr(0, 59));
}

// The result points into the given name, at the character after the matching dot. A dot that does
// not match takes the character behind it along: in "ab..2" the second dot is passed over with the
// first, so no suffix is found, although get_index_name cuts the same name to "ab.". In "a.x.5"
// the x is passed over and the dot at 3 matches, which gives offset 4.
TEST(IndexStrings, IndexNumberSkipsTheCharacterAfterADot) {
    struct Case {
        const char *name;
        int offset;  // -1: no suffix
    } cases[] = {{"objB.3.-1", 5}, {"objB.x", -1}, {"objB", -1},  {"ab..2", -1}, {"a.x.5", 4},
                 {"a.xy.5", 5},    {".5", 1},      {"objB.", -1}, {"ab.", -1},   {"", -1}};
    for (const Case &c : cases) {
        std::vector<char> name = exact(c.name);  // "objB." must not be read past its end
        char *found = get_index_num(name.data());
        if (c.offset < 0)
            EXPECT_EQ(found, nullptr) << c.name;
        else
            EXPECT_EQ(found, name.data() + c.offset) << c.name;
    }
}

TEST(IndexStrings, SuffixToArrayTokenizesInPlace) {
    // Empty pieces between dots vanish, so "objB.4..5" gives two values. A piece without digits,
    // such as "x" or a lone minus, counts as 0. 4294967297 is 2^32 + 1, which leaves 1 in the low
    // 32 bits.
    struct Case {
        const char *name;
        std::vector<int32_t> index;
    } cases[] = {{"objB.3.-1", {3, -1}},
                 {"objB.4..5", {4, 5}},
                 {"objB.7.x", {7, 0}},
                 {"objB.1. 12.+3.-", {1, 12, 3, 0}},
                 {"objB.8.", {8}},
                 {"a.b.2", {2}},
                 {"objB.4294967297.-4294967297", {1, -1}}};  // low 32 bits
    for (const Case &c : cases) {
        std::vector<char> name = exact(c.name);
        int32_t index[REG_MAX_INDEX] = {};
        // The start value differs from the expected counts, so a call that leaves the count unset
        // cannot pass.
        uint32_t count = 99;
        EXPECT_EQ(cvt_str_to_int_array(index, name.data(), &count), 0) << c.name;
        EXPECT_EQ(std::vector<int32_t>(index, index + count), c.index) << c.name;
    }

    std::vector<char> name = exact("objB.3.-1");
    int32_t index[2];
    uint32_t count = 0;
    cvt_str_to_int_array(index, name.data(), &count);
    // The dot between the two components, byte 6, has become a terminator, while the dot before
    // the first one stays. A caller that needs the whole name afterwards must pass a copy. The
    // explicit length 10 keeps the expected string from ending at its first zero.
    EXPECT_EQ(std::string(name.data(), name.size()), std::string("objB.3\0-1\0", 10));

    int32_t untouched[3] = {7, 8, 9};
    count = 42;
    std::vector<char> plain = exact("objB");
    // Without a suffix the call fails, and the count and the array keep what the caller had in
    // them.
    EXPECT_EQ(cvt_str_to_int_array(untouched, plain.data(), &count), -1);
    EXPECT_EQ(count, 42u);
    EXPECT_EQ(untouched[0], 7);
}

TEST(IndexStrings, SuffixToArrayStopsAtFifteenComponents) {
    std::string text = "objB";
    for (int i = 1; i <= 20; ++i) text += "." + std::to_string(i);
    std::vector<char> name = exact(text);
    std::vector<int32_t> index(REG_MAX_INDEX);  // exactly the registry's room
    uint32_t count = 0;
    // Twenty components go in and the last five are dropped without an error: the result is still
    // 0, and the count tells how many were stored.
    EXPECT_EQ(cvt_str_to_int_array(index.data(), name.data(), &count), 0);
    EXPECT_EQ(count, 15u);
    EXPECT_EQ(index[0], 1);
    EXPECT_EQ(index[14], 15);
}

TEST(IndexStrings, ArrayToTextWritesAtMostEightyValues) {
    std::vector<int32_t> values = {1, 2};
    std::vector<char> text(12 * 2 + 1, 'x');
    EXPECT_EQ(cvt_int_array_to_str(text.data(), values.data(), 2), 0);
    EXPECT_STREQ(text.data(), ".1.2");
    // A count of zero or below writes just the terminator, which is why one byte of room is enough
    // here.
    for (int count : {0, -5}) {
        text.assign(1, 'x');
        EXPECT_EQ(cvt_int_array_to_str(text.data(), values.data(), count), 0);
        EXPECT_STREQ(text.data(), "");
    }

    // The widest values, in exactly the room the callers give: 12 per value.
    std::vector<int32_t> widest(3, INT32_MIN);
    // A dot and the eleven characters of -2147483648 make 12, so three values take 36 bytes and
    // the terminator takes the 37th and last.
    text.assign(12 * 3 + 1, 'x');
    cvt_int_array_to_str(text.data(), widest.data(), 3);
    EXPECT_STREQ(text.data(), ".-2147483648.-2147483648.-2147483648");

    std::vector<int32_t> hundred(100);
    for (int i = 0; i < 100; ++i) hundred[i] = i;
    // The hundred values are short and would fit this buffer even without a limit. What shows the
    // stop is the text compared below, which ends in ".79".
    text.assign(12 * 80 + 1, 'x');
    cvt_int_array_to_str(text.data(), hundred.data(), 100);
    std::string expected;
    for (int i = 0; i < 80; ++i) expected += "." + std::to_string(i);
    EXPECT_EQ(text.data(), expected);
}

// The result is the difference of the first pair that differs, or 0. The first pair is compared
// even for a count of 0 or less: 5 against 3 over 0 gives 2. INT32_MIN minus 1 wraps to INT32_MAX,
// so for values that far apart the sign does not tell the order.
TEST(IndexStrings, IntcmpIsAWrappingDifference) {
    struct Case {
        std::vector<int32_t> a, b;
        int count;
        int expected;
    } cases[] = {{{1, 2}, {1, 3}, 2, -1},          {{1, 2}, {1, 3}, 1, 0},       {{-1}, {0}, 1, -1},
                 {{1, 9}, {1, 2}, 2, 7},           {{5, 1}, {3, 1}, 0, 2},       {{5, 1}, {3, 1}, -4, 2},
                 {{5, 1}, {5, 2}, 0, 0},           {{4, 4, 4}, {4, 4, 4}, 3, 0}, {{INT32_MIN}, {1}, 1, INT32_MAX},
                 {{INT32_MAX}, {-1}, 1, INT32_MIN}};
    for (const Case &c : cases) {
        EXPECT_EQ(intcmp(c.a.data(), c.b.data(), c.count), c.expected)
            << c.a[0] << " vs " << c.b[0] << " over " << c.count;
    }
}

TEST(IndexStrings, OidToTextShortensEnterprises) {
    struct Case {
        // The length is in bytes, four to a word, so 11 covers two words. The prefix turns into
        // "enterprises" when at least one word follows it; the six words alone stay digits.
        // Neighbouring sizes pin down the limit: 123 is refused in 4 bytes and written in 5, 1.2.3
        // is refused in 5 and written in 6.
        std::vector<uint32_t> words;
        int byte_length, size, result;
        const char *text;
    } cases[] = {
        {{1, 3, 6, 1, 4, 1, 42, 5}, 32, 64, 0, "enterprises.42.5"},
        {{1, 3, 6, 1, 4, 1}, 24, 64, 0, "1.3.6.1.4.1"},
        {{1, 3, 6, 1, 4, 1, 7}, 28, 64, 0, "enterprises.7"},
        {{1, 3, 6, 1, 4, 11, 7}, 28, 64, 0, "1.3.6.1.4.11.7"},
        {{123}, 4, 4, -1, ""},
        {{123}, 4, 5, 0, "123"},
        {{1, 2, 3}, 12, 5, -1, "1.2"},  // what was built so far stays
        {{1, 2, 3}, 12, 6, 0, "1.2.3"},
        {{1, 2, 3}, 11, 64, 0, "1.2"},  // byte length rounded down
        {{1, 2}, -8, 64, 0, ""},
        {{0x80000000u, 4294967295u}, 8, 64, 0, "-2147483648.-1"},
    };
    for (const Case &c : cases) {
        std::vector<char> text(c.size, 'x');
        EXPECT_EQ(convert_intoid_to_str(text.data(), c.size, c.words.data(), c.byte_length), c.result) << c.text;
        EXPECT_STREQ(text.data(), c.text);
    }
    char untouched = 'x';
    uint32_t one = 1;
    // A size of 0 leaves no room even for a terminator, so the call must fail without touching the
    // buffer.
    EXPECT_EQ(convert_intoid_to_str(&untouched, 0, &one, 4), -1);
    EXPECT_EQ(untouched, 'x');
}

}  // namespace
