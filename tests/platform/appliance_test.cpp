// is_appliance / get_appliance_data over "/etc/ciminfo.cfg". The file is read
// once per process, and every case here runs in a process of its own.
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <string>

#include "tavcommon.h"
#include "test_support.h"

namespace {

// Checks how the appliance configuration is parsed and what the two query functions hand out from
// it. A test must prepare the file before its first question, because the first call to either
// function loads it and later edits go unseen. The text below holds the six keys that together
// make an appliance; cases cut lines out of it or append lines to it, and a later line for the
// same key replaces the earlier value. Stderr is captured around the first question, since that is
// when unrecognized keys are reported.
const std::string kComplete =
    "ProductName=Storage Appliance\n"
    "ProductID=42\n"
    "VcdbVersion=3.1\n"
    "VcdbName=vcdb-main\n"
    "OsVersion=9.2\n"
    "OsName=Foo Linux\n";

void configure(const std::string &text) { tavtest::write_file("/etc/ciminfo.cfg", text); }

// The brackets keep an empty value, "[]", apart from a null result, "none". Not usable for
// ProductID, whose pointer leads to an int32_t and not to characters.
std::string text(const char *key) {
    auto *value = static_cast<const char *>(get_appliance_data(key));
    return value != nullptr ? "[" + std::string(value) + "]" : "none";
}

// What the first question wrote to the log.
std::string first_question(int expected) {
    // Has to be the first query of the process: the load and its messages happen once, so a later
    // capture would come back empty whatever the file holds.
    return tavtest::capture_fd(2, [&] { EXPECT_EQ(is_appliance(), expected); });
}

TEST(Appliance, AllSixKeysMakeAnAppliance) {
    configure(kComplete);
    EXPECT_EQ(first_question(1), "");
    EXPECT_EQ(text("ProductName"), "[Storage Appliance]");
    EXPECT_EQ(text("VcdbVersion"), "[3.1]");
    EXPECT_EQ(text("VcdbName"), "[vcdb-main]");
    EXPECT_EQ(text("OsVersion"), "[9.2]");
    // Lookup ignores letter case, but the whole key must match: "Product" below is only the start
    // of two known keys and gives null.
    EXPECT_EQ(text("osname"), "[Foo Linux]");
    EXPECT_EQ(text("PRODUCTNAME"), "[Storage Appliance]");
    auto *id = static_cast<const int32_t *>(get_appliance_data("productid"));
    ASSERT_NE(id, nullptr);
    EXPECT_EQ(*id, 42);
    EXPECT_EQ(get_appliance_data("Vendor"), nullptr);
    EXPECT_EQ(get_appliance_data("Product"), nullptr);
    EXPECT_EQ(get_appliance_data(nullptr), nullptr);
}

TEST(Appliance, FileIsReadOnce) {
    configure(kComplete);
    EXPECT_EQ(text("OsName"), "[Foo Linux]");  // the first question may be either call
    // With this text alone there would be no appliance, so the answers below can only come from
    // the first read.
    configure("OsName=Other\n");
    EXPECT_EQ(is_appliance(), 1);
    EXPECT_EQ(text("OsName"), "[Foo Linux]");
}

TEST(Appliance, MissingFileIsNoAppliance) {
    // The result is ignored because the file may not exist to begin with.
    unlink("/etc/ciminfo.cfg");
    EXPECT_EQ(first_question(0), "");
    EXPECT_EQ(get_appliance_data("ProductName"), nullptr);
}

struct Incomplete {
    const char *why;
    std::string text;
};

class IncompleteAppliance : public ::testing::TestWithParam<Incomplete> {};

// One missing or unset key withholds the other values too: ProductName is present in four of the
// five cases and still comes back null.
TEST_P(IncompleteAppliance, HandsOutNothing) {
    configure(GetParam().text);
    EXPECT_EQ(first_question(0), "");
    EXPECT_EQ(get_appliance_data("ProductName"), nullptr);
    EXPECT_EQ(get_appliance_data("ProductID"), nullptr);
}

// The argument must be a complete line of kComplete with its newline. A text that does not occur
// makes find return npos, and erase then throws std::out_of_range.
std::string without(const std::string &line) {
    std::string text = kComplete;
    return text.erase(text.find(line), line.size());
}

// A ProductID of -888 counts as not set. LaterUnset shows that it also undoes the valid 42 read
// earlier, so completeness is judged on the final values and not on which keys were seen.
INSTANTIATE_TEST_SUITE_P(Cases, IncompleteAppliance,
                         ::testing::Values(Incomplete{"NoOsVersion", without("OsVersion=9.2\n")},
                                           Incomplete{"NoProductID", without("ProductID=42\n")},
                                           Incomplete{"ProductIDUnset", without("ProductID=42\n") + "ProductID=-888\n"},
                                           Incomplete{"LaterUnset", kComplete + "ProductID=-888\n"},
                                           Incomplete{"Empty", ""}),
                         [](const auto &instance) { return std::string(instance.param.why); });

struct LineCase {
    const char *why;
    std::string line;  // added after the complete file, so it replaces a value
    const char *key;
    std::string expected;
};

// GoogleTest finds this by argument-dependent lookup and prints the added line for a failing case;
// without it the struct would be shown as raw bytes.
void PrintTo(const LineCase &c, std::ostream *out) { *out << c.line; }

class ApplianceLine : public ::testing::TestWithParam<LineCase> {};

// The complete file comes first, so the process is an appliance whatever the added line does, and
// a line that was not understood would show up as the old value. The empty log also proves that
// the key was recognized.
TEST_P(ApplianceLine, GivesTheValue) {
    const LineCase &c = GetParam();
    configure(kComplete + c.line);
    EXPECT_EQ(first_question(1), "");
    EXPECT_EQ(text(c.key), c.expected);
}

// One matching pair of outer quotes is removed, after the blanks around the value: \t" a  b "
// becomes " a  b " with its inner blanks. A lone quote is both first and last character and stays.
// A key without "=" is still accepted and sets an empty value, which counts as present.
INSTANTIATE_TEST_SUITE_P(
    Cases, ApplianceLine,
    ::testing::Values(LineCase{"QuotedWithBlanksAroundEquals", "OsName = \"Foo Linux\"\n", "OsName", "[Foo Linux]"},
                      LineCase{"SingleQuotes", "OsName='Foo'\n", "OsName", "[Foo]"},
                      LineCase{"MixedQuotesKept", "OsName='Foo\"\n", "OsName", "['Foo\"]"},
                      LineCase{"LoneQuoteKept", "OsName=\"\n", "OsName", "[\"]"},
                      LineCase{"BlanksInsideQuotesKept", "OsName=\t\" a  b \" \n", "OsName", "[ a  b ]"},
                      LineCase{"OnlyOuterQuotesRemoved", "OsName=\"\"x\"\"\n", "OsName", "[\"x\"]"},
                      LineCase{"NoEquals", "OsName Foo\n", "OsName", "[]"},
                      LineCase{"TextBeforeEqualsIgnored", "OsVersion junk = 7\n", "OsVersion", "[7]"},
                      LineCase{"OtherLetterCase", "productname=X\n", "ProductName", "[X]"},
                      LineCase{"LeadingWhiteSpace", " \t\v\fVcdbName=v2\n", "VcdbName", "[v2]"},
                      LineCase{"CarriageReturn", "VcdbName=v3\r\n", "VcdbName", "[v3]"},
                      LineCase{"SecondEqualsBelongsToValue", "VcdbName=a=b\n", "VcdbName", "[a=b]"},
                      LineCase{"NoLineEnd", "OsName=Last", "OsName", "[Last]"}),
    [](const auto &instance) { return std::string(instance.param.why); });

struct ProductIdCase {
    const char *why;
    const char *value;
    int32_t expected;
};

class ApplianceProductId : public ::testing::TestWithParam<ProductIdCase> {};

TEST_P(ApplianceProductId, IsReadAsADecimalNumber) {
    configure(without("ProductID=42\n") + "ProductID=" + GetParam().value + "\n");
    // Must stop the test on failure, because the next line dereferences a pointer that is null
    // when there is no appliance.
    ASSERT_EQ(is_appliance(), 1);
    EXPECT_EQ(*static_cast<const int32_t *>(get_appliance_data("ProductID")), GetParam().expected);
}

// Parsing takes an optional sign and the leading digits, so "-5x" gives -5 and text without digits
// gives 0, which still counts as set. Values out of range are clamped: 99999999999 becomes
// 2147483647 instead of wrapping.
INSTANTIATE_TEST_SUITE_P(Cases, ApplianceProductId,
                         ::testing::Values(ProductIdCase{"Letters", "abc", 0}, ProductIdCase{"Plus", "+17", 17},
                                           ProductIdCase{"TrailingText", "-5x", -5},
                                           ProductIdCase{"Quoted", "\"12\"", 12}, ProductIdCase{"Empty", "", 0},
                                           ProductIdCase{"TooLarge", "99999999999", INT32_MAX},
                                           ProductIdCase{"TooSmall", "-99999999999999999999", INT32_MIN}),
                         [](const auto &instance) { return std::string(instance.param.why); });

TEST(Appliance, SkippedAndUnknownLines) {
    configure(
        "# comment\n"
        "\n"
        "   \n"
        "1digits=2\n"
        "=value\n"
        "Vendor=ACME\n"
        "  Colour = blue\n" +
        kComplete);
    std::string log = first_question(1);
    EXPECT_NE(log.find("init_appliance: unrecognized token Vendor\n"), std::string::npos) << log;
    EXPECT_NE(log.find("init_appliance: unrecognized token Colour\n"), std::string::npos) << log;
    // Exactly two lines means that the comment, the blank lines, "1digits=2" and "=value" were
    // passed over silently; only well-formed unknown keys are reported.
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2) << log;
}

TEST(Appliance, LongLinesAreReadInPieces) {
    // 127 characters per piece: the rest of the line is a line of its own.
    std::string name(200, 'n');
    configure(kComplete + "ProductName=" + name + "\n");
    std::string log = first_question(1);
    // "ProductName=" takes 12 of the 127 characters, which leaves 115 for the value. The other 85
    // of the 200 letters start the next piece, where they are taken for an unknown key.
    EXPECT_EQ(text("ProductName"), "[" + name.substr(0, 127 - 12) + "]");
    EXPECT_NE(log.find("init_appliance: unrecognized token " + name.substr(0, 200 - 115) + "\n"), std::string::npos)
        << log;
}

}  // namespace
