// Allocation, copies, paths, BCD, appending, patterns and time texts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "tavcommon.h"

namespace {

// An empty text still yields an allocation that the caller must free, while a null argument yields
// null. newspace hands out zeroed memory, also freed by the caller.
TEST(Strings, NewstrCopiesIncludingTheEmptyText) {
    char *empty = newstr("");
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty[0], '\0');
    free(empty);
    char *copy = newstr("abc");
    EXPECT_STREQ(copy, "abc");
    free(copy);
    EXPECT_EQ(newstr(nullptr), nullptr);
    unsigned char *zeros = static_cast<unsigned char *>(newspace(64));
    ASSERT_NE(zeros, nullptr);
    for (int i = 0; i < 64; ++i) EXPECT_EQ(zeros[i], 0);
    free(zeros);
}

TEST(Strings, CountedCopyAndClearUseTheLow16BitsOfTheCount) {
    unsigned char src[4] = {1, 2, 3, 4}, dst[4] = {9, 9, 9, 9};
    // 65537 is 0x10001, whose low 16 bits are 1, so one byte is copied and 1 is returned. In the
    // same way 65536 becomes 0 and 65538 becomes 2. The full counts would run far past these
    // four-byte arrays.
    EXPECT_EQ(bufcpy(dst, src, 65537), 1);
    EXPECT_EQ(dst[0], 1);
    EXPECT_EQ(dst[1], 9);
    EXPECT_EQ(bufcpy(dst, src, 65536), 0);
    EXPECT_EQ(bufcpy(dst, src, 4), 4);
    EXPECT_EQ(memcmp(dst, src, 4), 0);
    EXPECT_EQ(zero_it(dst, 65538), 2);
    EXPECT_EQ(dst[0], 0);
    EXPECT_EQ(dst[1], 0);
    EXPECT_EQ(dst[2], 3);
}

// Only the low 8 bits of the mode count: 255 acts like -1 and 257 like 1. Mode -1 cuts the last
// component off in the caller's buffer, leaving an empty text when no parent remains. Mode n from
// 0 up changes nothing and returns the last n + 1 components, or the whole path if it has no more
// than that.
TEST(Strings, PathEnd) {
    struct Case {
        const char *path;
        int mode;
        const char *result;      // the returned position
        const char *path_after;  // the caller's text afterwards
    } cases[] = {
        {"a/b/c", -1, "a/b", "a/b"},
        {"a/b/c", 255, "a/b", "a/b"},
        {"/c", -1, "", ""},
        {"abc", -1, "", ""},
        {"a/b/c", 0, "c", "a/b/c"},
        {"abc", 0, "abc", "abc"},
        {"a/", 0, "", "a/"},
        {"a/b/c", 1, "b/c", "a/b/c"},
        {"a/b", 1, "a/b", "a/b"},
        {"c", 1, "c", "c"},
        {"/a", 1, "/a", "/a"},
        {"a/b/c/d", 2, "b/c/d", "a/b/c/d"},
        {"a/b/c", 257, "b/c", "a/b/c"},
    };
    for (const auto &c : cases) {
        char buffer[64];
        // path_end may write into its argument, so each case works on a copy and not on the string
        // literal.
        strcpy(buffer, c.path);
        EXPECT_STREQ(path_end(buffer, c.mode), c.result) << c.path << " " << c.mode;
        EXPECT_STREQ(buffer, c.path_after) << c.path << " " << c.mode;
    }
}

TEST(Strings, Bcd) {
    unsigned char bytes[] = {0, 9, 10, 45, 99, 100, 124};
    EXPECT_EQ(ctobcd(bytes, 7), 7);
    // The tens go into the high four bits and the ones into the low four, so 45 becomes 0x45.
    // Above 99 the tens no longer fit a decimal digit: 100 gives 0xA0 and 124, with twelve tens,
    // gives 0xC4.
    const unsigned char expected[] = {0x00, 0x09, 0x10, 0x45, 0x99, 0xA0, 0xC4};
    EXPECT_EQ(memcmp(bytes, expected, 7), 0);
    EXPECT_EQ(ctobcd(bytes, 0), 0);
    EXPECT_EQ(ctobcd(bytes, -3), 0);
    EXPECT_EQ(bytes[0], 0);
}

TEST(Strings, AppendBuf) {
    char buffer[32] = "";
    // A null text starts a new run. The position is remembered between calls, so a start is made
    // before each new buffer.
    EXPECT_EQ(append_buf(buffer, nullptr, 0), 0);
    EXPECT_EQ(append_buf(buffer, "ab", 10), 0);
    EXPECT_EQ(append_buf(buffer, "cd", 10), 0);
    EXPECT_STREQ(buffer, "abcd");
    EXPECT_EQ(append_buf(buffer, "0123456789", 10), -1);
    EXPECT_STREQ(buffer, "abcd");
    EXPECT_EQ(append_buf(buffer, "", 10), -1);
    // The buffer already holds four characters, yet 2 is enough for "e": on later appends the size
    // must only exceed the length of the new text. It therefore stands for the room left, not for
    // the whole buffer.
    EXPECT_EQ(append_buf(buffer, "e", 2), 0);
    EXPECT_EQ(append_buf(buffer, "f", 1), -1);
    EXPECT_STREQ(buffer, "abcde");

    // Right after a start, the first append counts what the buffer held and overwrites it.
    char old[16] = "12345678";
    EXPECT_EQ(append_buf(old, nullptr, 0), 0);
    // Eight characters held plus two new ones make 10, which is not below 10. With "x" the sum is
    // 9 and fits, and the text then starts at the front of the buffer.
    EXPECT_EQ(append_buf(old, "xy", 10), -1);
    EXPECT_EQ(append_buf(old, "x", 10), 0);
    EXPECT_STREQ(old, "x");
}

TEST(Strings, MatchPattern) {
    struct Case {
        const char *text, *pattern;
        int result;
    } cases[] = {
        {"abXYcd", "ab*cd", 0},
        {"abcd", "ab*cd", 0},
        {"abc", "a?c", 0},
        {"ac", "a?c", -1},
        {"", "*", 0},
        {"", "", 0},
        {"a", "", -1},
        {"ab", "AB", -1},
        {"abcabd", "*abd", 0},
        {"abc", "*?*?*?*", 0},
        {"ab", "*?*?*?*", -1},
        {"x.log", "*.log", 0},
        {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaab", "*a*a*a*a*a*a*a*a*a*a*a*c", -1},
    };
    // The whole text must match, with case respected. "*abd" on "abcabd" needs a second try after
    // the first "ab", and the long row of a's would keep a matcher that retries every star busy
    // for a very long time.
    for (const auto &c : cases) EXPECT_EQ(match_pattern(c.text, c.pattern), c.result) << c.text << " ~ " << c.pattern;
}

// A zone 5:45 east of UTC, so that local time and UTC differ in their hours
// and minutes whatever zone the machine has.
void use_offset_zone() {
    // In a POSIX zone text the offset is what is added to local time to reach UTC, so a zone east
    // of it has a minus sign.
    setenv("TZ", "TAV-5:45", 1);
    tzset();
}

TEST(Time, AsciitimeIsTheLocalTimeWithoutLineEnd) {
    use_offset_zone();
    for (int attempt = 0; attempt < 5; ++attempt) {
        time_t before = time(nullptr);
        std::string text = asciitime();
        // The text is compared only if the clock shows the same second before and after the call,
        // since otherwise the two could rightly differ.
        if (time(nullptr) != before) continue;  // crossed a second; try again
        struct tm local;
        char expected[32];
        ASSERT_NE(asctime_r(localtime_r(&before, &local), expected), nullptr);
        expected[24] = '\0';  // the line end
        EXPECT_EQ(text.size(), 24u);
        EXPECT_EQ(text, expected);
        return;
    }
    FAIL() << "clock kept crossing seconds";
}

TEST(Time, UnixTimeDateInPlainAndBcdForm) {
    use_offset_zone();
    for (int attempt = 0; attempt < 5; ++attempt) {
        time_t before = time(nullptr);
        unsigned char plain[6], bcd[6];
        unix_time_date(plain, 0, 6);
        unix_time_date(bcd, 1, 6);
        if (time(nullptr) != before) continue;  // crossed a second; try again
        struct tm t;
        localtime_r(&before, &t);
        // The year byte counts from 1900: 2025 is stored as 125, which ctobcd turns into 0xC5.
        const unsigned char expected[6] = {
            static_cast<unsigned char>(t.tm_mon + 1),     static_cast<unsigned char>(t.tm_mday),
            static_cast<unsigned char>(t.tm_year & 0xFF), static_cast<unsigned char>(t.tm_hour),
            static_cast<unsigned char>(t.tm_min),         static_cast<unsigned char>(t.tm_sec)};
        EXPECT_EQ(memcmp(plain, expected, 6), 0);
        unsigned char converted[6];
        memcpy(converted, expected, 6);
        ctobcd(converted, 6);
        EXPECT_EQ(memcmp(bcd, converted, 6), 0);
        unsigned char partly[6];
        unix_time_date(partly, 1, 2);  // only the first two bytes converted
        // This call came after the earlier clock check, so the second is checked again. Byte 2,
        // the year, must still be in plain form.
        if (time(nullptr) == before) {
            EXPECT_EQ(partly[2], expected[2]);
        }
        return;
    }
    FAIL() << "clock kept crossing seconds";
}

}  // namespace
