// Trap sinks and the trap community from real configuration files, one
// reading per process, started through find_trap_community.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "snmpd_conf_fixture.h"
#include "tavcommon.h"

namespace {

// Each parameterized case writes one configuration, lets find_trap_community parse it, then checks
// the returned text and the global trapconf array of trapconfcount records. Sink is the comparable
// form of such a record, and Case pairs a configuration with the sinks and community expected from
// it. The parsed state is global and stays as first read, so the cases depend on each running in a
// fresh process. The last test shows that persistence by changing the file after the first
// reading.
struct Sink {
    std::string host, community;
    uint16_t port;
    bool operator==(const Sink &) const = default;
};
// GoogleTest finds this operator by argument-dependent lookup and uses it to print both sides when
// a comparison fails.
std::ostream &operator<<(std::ostream &out, const Sink &s) {
    return out << "{" << s.host << ", " << s.community << ", " << s.port << "}";
}

struct Case {
    const char *name;
    std::string conf;
    std::vector<Sink> sinks;
    std::string trap_community;  // what find_trap_community returns
};
void PrintTo(const Case &c, std::ostream *out) { *out << c.name; }

// Longer than the 63 characters a record keeps, so the host must come back cut.
const std::string kHost70 = std::string(70, 'h');

const std::vector<Case> &cases() {
    static const std::vector<Case> all = {
        {"HostAloneBeforeCommunity", "trapsink h1\n", {{"h1", "", 162}}, "public"},
        {"HostAloneTakesEarlierCommunity", "trapcommunity tc\ntrapsink h1\n", {{"h1", "tc", 162}}, "tc"},
        {"LaterCommunityNotTaken", "trapsink h1\ntrapcommunity tc\n", {{"h1", "", 162}}, "tc"},
        {"Port999", "trapsink h1 c1 999\n", {{"h1", "c1", 999}}, "public"},
        {"PortText", "trapsink h1 c1 abc\n", {{"h1", "c1", 0}}, "public"},
        {"PortDigitsThenText", "trapsink h1 c1 163x\n", {{"h1", "c1", 163}}, "public"},
        {"PortAbove16Bits", "trapsink h1 c1 65699\n", {{"h1", "c1", 163}}, "public"},
        {"PortHuge",
         "trapsink h1 c1 123456789012345678901234567890\n",
         {{"h1", "c1", 2770}},
         "public"},  // the number modulo 65536
        {"PortNegative", "trapsink h1 c1 -1\n", {{"h1", "c1", 65535}}, "public"},
        {"CommunityWithoutPort", "trapsink h1 c1\n", {{"h1", "c1", 162}}, "public"},
        {"FieldsBeyondThirdIgnored", "trapsink h1\tc1  5 extra more\n", {{"h1", "c1", 5}}, "public"},
        {"SameHostOverwritesInPlace",
         "trapsink h1 c1 10\ntrapsink h2 c2\ntrapsink h1 c3 20\n",
         {{"h1", "c3", 20}, {"h2", "c2", 162}},
         "public"},
        {"HostsInReadingOrder",
         "trapsink b\ntrapsink a\ntrapsink c\n",
         {{"b", "", 162}, {"a", "", 162}, {"c", "", 162}},
         "public"},
        {"HostsCompareCaseSensitive", "trapsink h1 x\ntrapsink H1 y\n", {{"h1", "x", 162}, {"H1", "y", 162}}, "public"},
        // snmpd takes its keywords in any case.
        {"KeywordsInAnyCase", "TrapCommunity tc\ntrapSink h1\n", {{"h1", "tc", 162}}, "tc"},
        {"OtherSinkKeywordsIgnored",
         "trap2sink h1 c\ninformsink h2 c\npass .1.3 /bin/true\nagentaddress udp:161\n",
         {},
         "public"},
        {"CommunityWithInnerBlank", "trapcommunity   two words \t\n", {}, "two words"},
        {"LastCommunityWins", "trapcommunity first\ntrapcommunity second\n", {}, "second"},
        {"CommunityCutTo63", "trapcommunity " + std::string(70, 'x') + "\n", {}, std::string(63, 'x')},
        {"HostCutTo63", "trapsink " + kHost70 + " c\n", {{kHost70.substr(0, 63), "c", 162}}, "public"},
        {"NoLines", "", {}, "public"},
    };
    return all;
}

class TrapSinks : public SnmpdConfTest, public ::testing::WithParamInterface<Case> {};

TEST_P(TrapSinks, CollectsTheDocumentedRecords) {
    const Case &c = GetParam();
    write_conf(c.conf);
    char *community = find_trap_community();
    ASSERT_NE(community, nullptr);
    EXPECT_EQ(community, c.trap_community);
    std::free(community);

    // Fatal on a mismatch, because the loop below uses trapconfcount to index c.sinks as well.
    ASSERT_EQ(trapconfcount, static_cast<int32_t>(c.sinks.size()));
    if (c.sinks.empty()) {
        EXPECT_EQ(trapconf, nullptr);
        return;
    }
    for (int32_t i = 0; i < trapconfcount; ++i) {
        const TrapSink &record = trapconf[i];
        // Fields are zero-filled to their end.
        std::size_t host_length = strnlen(record.host, sizeof record.host);
        std::size_t community_length = strnlen(record.community, sizeof record.community);
        // strnlen returns the full array size when it finds no zero, so a smaller length proves
        // the terminator that building a std::string from the array below relies on.
        ASSERT_LT(host_length, sizeof record.host);
        ASSERT_LT(community_length, sizeof record.community);
        for (std::size_t at = host_length; at < sizeof record.host; ++at) ASSERT_EQ(record.host[at], 0);
        for (std::size_t at = community_length; at < sizeof record.community; ++at) ASSERT_EQ(record.community[at], 0);
        // The extra parentheses keep the commas inside the braces from splitting the macro's
        // arguments. Comparing by index also checks order: a repeated host keeps its first slot.
        EXPECT_EQ((Sink{record.host, record.community, record.port}), c.sinks[static_cast<std::size_t>(i)]);
    }
}

// The case name becomes part of the test name, so it must be unique and hold only letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(Lines, TrapSinks, ::testing::ValuesIn(cases()),
                         [](const auto &case_info) { return std::string(case_info.param.name); });

using TrapCommunity = SnmpdConfTest;

TEST_F(TrapCommunity, LaterCallsGiveTheSameTextInNewCopies) {
    write_conf("trapcommunity kept\ntrapsink h1\nrocommunity ro\n");
    int32_t flag = 0;
    // The community search also collects the trap lines from the same file.
    char *community = find_community_string(&flag);  // the reading happens here
    ASSERT_NE(community, nullptr);
    EXPECT_STREQ(community, "ro");
    std::free(community);
    write_conf("trapcommunity other\n");
    char *first = find_trap_community();
    char *second = find_trap_community();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // Both copies are still allocated here, so different addresses prove separate buffers, each
    // freed by the caller.
    EXPECT_NE(first, second);
    EXPECT_STREQ(first, "kept");
    EXPECT_STREQ(second, "kept");
    EXPECT_EQ(trapconfcount, 1);
    std::free(first);
    std::free(second);
}

}  // namespace
