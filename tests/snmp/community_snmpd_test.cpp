// Whole snmpd configuration files, each checked end to end against the real
// snmpd serving it: the community search reads the file, and the community it
// finds must be one that snmpd answers. The library's own get of an integer
// in the vendor subtree (served by a pass script) returns the served value,
// wherever the file makes snmpd listen, and where the flag says read-write an
// SNMP SET of it is accepted. Files for which no community counts give none.
#include <cstdlib>
#include <string>

#include "snmpd_daemon.h"
#include "tavcommon.h"

namespace {

constexpr const char *kVendorInteger = "1.3.6.1.4.1.9047.77.1.0";
constexpr int64_t kServed = 4242, kWritten = 5;

// GET and SET of the one vendor integer, kept in the file that follows.
constexpr const char *kPassScript = R"sh(
oid=.1.3.6.1.4.1.9047.77.1.0
[ "$2" = $oid ] || exit 0
case "$1" in
-g) printf '%s\ninteger\n%s\n' $oid "$(cat "$value_file")" ;;
-s) if [ "$3" = integer ]; then echo "$4" >"$value_file"; else echo wrong-type; fi ;;
esac
)sh";

enum Version { kV1, kV2c };

struct Case {
    const char *name;
    std::string conf;
    int32_t want_rw;
    const char *community;  // nullptr: none
    int32_t rw;
    Version version;  // the version snmpd answers the community through, for the SET
    // What a search without the check that snmpd answers gave, and an SNMPv1
    // get with it fails: the file shows the fault.
    std::string refused_v1 = "";
    // Where snmpd listens (its agentaddress list), and the peer name of the
    // test's own requests there.
    std::string listen = "udp:127.0.0.1:161", peer = "127.0.0.1";
    // A community that snmpd answers and the search leaves out by its rule.
    std::string answered_v1 = "";
};

Case listening_at(Case c, const char *address, const char *peer) {
    c.listen = address;
    c.peer = peer;
    return c;
}

Case also_answering(Case c, const char *community) {
    c.answered_v1 = community;
    return c;
}
void PrintTo(const Case &c, std::ostream *out) { *out << c.name; }

// snmpd looks up a group by security model and name together, so a community answered through both
// v1 and v2c needs one line for each.
std::string groups_of(const std::string &secname, const std::string &group) {
    return "group " + group + " v1 " + secname + "\ngroup " + group + " v2c " + secname + "\n";
}

// The VACM chain of the community search's examples, in the context they name
// and in the default one.
std::string example_chain(const char *source, const char *model, const char *kind, const char *subtree,
                          const char *context = "\"\"", const char *write_view = "none") {
    // Each line feeds the next: source and community give the name local, model and name give grp,
    // and access grants grp the view all for reading. Writing is granted only through write_view.
    // Each argument alters one link of the chain.
    return std::string("com2sec local ") + source + " public\ngroup grp " + model + " local\nview all " + kind + " " +
           subtree + "\naccess grp " + context + " any noauth exact all " + write_view + " none\n";
}

// Both IPv4 lines for public match a loopback request, and the first, limited to systemonly, takes
// it. The later localhost line therefore does not help, and tavrw is the community to find.
const std::string kDebianLike = R"(# Default configuration as a distribution installs it, with lines the
# administrator added for the local agents.
sysLocation    Sitting on the Dock of the Bay
sysContact     Me <me@example.org>
sysServices    72
master  agentx
view   systemonly  included   .1.3.6.1.2.1.1
view   systemonly  included   .1.3.6.1.2.1.25.1
rocommunity  public default -V systemonly
rocommunity6 public default -V systemonly
rouser authPrivUser authpriv -V systemonly
# added for the agents
rocommunity  public localhost
rwcommunity  tavrw 127.0.0.1
)";

// Here public reaches only system information, whereas secret has its own chain with the view all
// for both reading and writing. The search is not asked for write access and still has to report
// the flag as 1.
const std::string kOldDistributionDefault = R"(# The older default: everyone may read the system group.
com2sec notConfigUser  default       public
group   notConfigGroup v1           notConfigUser
group   notConfigGroup v2c           notConfigUser
view    systemview    included   .1.3.6.1.2.1.1
view    systemview    included   .1.3.6.1.2.1.25.1.1
access  notConfigGroup ""      any       noauth    exact  systemview none none
syslocation Unknown (edit /etc/snmp/snmpd.conf)
syscontact Root <root@localhost> (configure /etc/snmp/snmp.local.conf)
dontLogTCPWrappersConnects yes
# local management
com2sec local     localhost      secret
group   localGroup v1            local
group   localGroup v2c           local
view    all       included  .1                               80
access  localGroup ""      any       noauth    exact  all    all    none
)";

const std::string kTemplate = R"(# Managed by configuration management: monitoring and operations.
sysLocation rack 12
sysContact ops@example.org
view systemonly included .1.3.6.1.2.1.1
view vendor included .1.3.6.1.4.1.9047
rocommunity monitor 10.20.0.0/16 -V systemonly
rocommunity monitor 192.168.0.0/16
rocommunity monitor 127.0.0.0/8 -V systemonly
rocommunity monitor localhost
rwcommunity ops 10.20.30.40
rwcommunity ops localhost -V vendor
rwcommunity tavops 127.0.0.1
rocommunity tavmon
trapsink 10.20.0.5 monitor
trap2sink 10.20.0.5 monitor
)";

// The first line limits public to a view, and the expected result passes over tavcaps with its
// capital letter. tavlog is the first entry left; the extra log in its list must not get in the
// way.
const std::string kAuthcommunityTemplate = R"(view systemonly included .1.3.6.1.2.1.1
authcommunity read public default -V systemonly
authcommunity Read,write tavcaps 127.0.0.1
authcommunity log,read,write tavlog 127.0.0.1
authcommunity read,write tavrw 127.0.0.1
)";

// The example file snmpd ships, with its placeholders left in: snmpd refuses
// both com2sec lines ("example config COMMUNITY not properly configured").
const std::string kShippedExample = R"(#       sec.name  source          community
com2sec local     localhost       COMMUNITY
com2sec mynetwork NETWORK/24      COMMUNITY
group MyRWGroup v1         local
group MyRWGroup v2c        local
group MyROGroup v1         mynetwork
group MyROGroup v2c        mynetwork
view all    included  .1                               80
access MyROGroup ""      any       noauth    exact  all    none   none
access MyRWGroup ""      any       noauth    exact  all    all    none
)";

const std::vector<Case> &cases() {
    static const std::string v1_preferred = "com2sec s1 localhost c1\ncom2sec s2 localhost c2\ngroup g2 v2c s2\n" +
                                            groups_of("s1", "g1") +
                                            "view all included .1\naccess g2 \"\" any noauth exact all none none\n"
                                            "access g1 \"\" any noauth exact all none none\n";
    static const std::string network_first = "com2sec net 127.0.0.0/8 public\n" + groups_of("net", "g") +
                                             "view sys included .1.3.6.1.2.1.1\n"
                                             "access g \"\" any noauth exact sys none none\n"
                                             "rocommunity public localhost\nrocommunity tav localhost\n";
    static const std::string host_name_first =
        "view sys included .1.3.6.1.2.1.1\nrocommunity public tav-loop -V sys\n"
        "rocommunity public localhost\nrocommunity other localhost\n";
    static const std::string context_first = "com2sec -Cn ctx s1 localhost public\ncom2sec s2 localhost private\n" +
                                             groups_of("s1", "g") + groups_of("s2", "g") +
                                             "view all included .1\naccess g \"\" any noauth prefix all none none\n"
                                             "access g ctx any noauth exact all none none\nrocommunity public\n";
    static const std::string default_context = "com2sec -Cn \"\" s1 localhost public\n" + groups_of("s1", "g") +
                                               "view all included .1\naccess g \"\" any noauth exact all none none\n";
    static const std::string long_community = "rocommunity " + std::string(70, 'c') + "\n";
    static const std::string quoted_com2sec = "com2sec local localhost \"public\"\n" + groups_of("local", "g") +
                                              "view all included .1\naccess g \"\" any noauth exact all none none\n";

    static const std::vector<Case> all = {
        // The issue's three reproducers.
        {"Reproducer_Com2SecDefaultFirst",
         "com2sec notConfigUser default public\ngroup notConfigGroup v1 notConfigUser\n"
         "group notConfigGroup v2c notConfigUser\nview systemview included .1.3.6.1.2.1.1\n"
         "access notConfigGroup \"\" any noauth exact systemview none none\nrocommunity public 127.0.0.1\n",
         0, nullptr, 0, kV1, "public"},
        {"Reproducer_CommunityDefaultFirst",
         "view systemonly included .1.3.6.1.2.1.1\nrocommunity public default -V systemonly\n"
         "rocommunity public 127.0.0.1\n",
         0, nullptr, 0, kV1, "public"},
        {"Reproducer_V2cGroupOnly",
         "com2sec local localhost public\ngroup MyROGroup v2c local\nview all included .1 80\n"
         "access MyROGroup \"\" any noauth exact all none none\n",
         0, "public", 0, kV2c, "public"},
        // The community search's own examples.
        {"Example_RoThenRw", "rocommunity public\nrwcommunity private\n", 0, "public", 0, kV1},
        {"Example_RoThenRw_PrefersRw", "rocommunity public\nrwcommunity private\n", 1, "private", 1, kV1},
        {"Example_RwThenRo", "rwcommunity private\nrocommunity public\n", 0, "private", 1, kV1},
        also_answering({"Example_SourceDefault", "rocommunity public default\n", 0, nullptr, 0, kV1}, "public"),
        {"Example_OidRestriction", "rwcommunity private localhost .1.3.6.1.2.1\n", 0, nullptr, 0, kV1},
        {"Example_Source127", "rwcommunity private 127.0.0.1\n", 0, "private", 1, kV1},
        {"Example_TwoRo_PrefersRw", "rocommunity a\nrocommunity b\n", 1, "b", 0, kV1},
        {"Example_TwoRo", "rocommunity a\nrocommunity b\n", 0, "a", 0, kV1},
        {"Example_VacmNamedContext", example_chain("localhost", "v2c", "included", ".1", "ctx"), 0, nullptr, 0, kV1,
         "public"},
        {"Example_VacmRead", example_chain("localhost", "v2c", "included", ".1"), 0, "public", 0, kV2c},
        {"Example_VacmWrite", example_chain("localhost", "v2c", "included", ".1", "\"\"", "all"), 0, "public", 1, kV2c},
        {"Example_VacmSourceDefault", example_chain("default", "v2c", "included", ".1"), 0, nullptr, 0, kV1},
        {"Example_VacmModelUsm", example_chain("localhost", "usm", "included", ".1"), 0, nullptr, 0, kV1},
        {"Example_VacmViewExcluded", example_chain("localhost", "v2c", "excluded", ".1"), 0, nullptr, 0, kV1},
        {"Example_VacmMib2", example_chain("localhost", "v2c", "included", ".1.3.6.1.2.1"), 0, nullptr, 0, kV1},
        {"Example_AccessSevenFields",
         "com2sec local localhost public\ngroup grp v2c local\nview all included .1\n"
         "access grp \"\" any noauth exact all none\n",
         0, nullptr, 0, kV1},
        {"Example_CommunityLineBeatsVacm",
         "rocommunity ro\n" + example_chain("localhost", "v2c", "included", ".1", "\"\"", "all"), 1, "ro", 0, kV1},
        // Whole files of the kinds found on servers.
        {"DistributionDefaultWithLocalLines", kDebianLike, 0, "tavrw", 1, kV1, "public"},
        {"OldDistributionDefaultWithLocalChain", kOldDistributionDefault, 0, "secret", 1, kV1},
        {"TemplateOfCommunitiesAndSources", kTemplate, 0, "tavops", 1, kV1, "monitor"},
        {"TemplateOfCommunitiesAndSources_PrefersRw", kTemplate, 1, "tavops", 1, kV1},
        {"AuthcommunityTemplate", kAuthcommunityTemplate, 0, "tavlog", 1, kV1},
        // What decides which entry takes the local request.
        {"V1AnsweredPreferred", v1_preferred, 0, "c1", 0, kV1, "c2"},
        {"NetworkSourceFirst", network_first, 0, "tav", 0, kV1, "public"},
        {"HostNameSourceFirst", host_name_first, 0, "other", 0, kV1, "public"},
        {"NamedContextFirst", context_first, 0, "private", 0, kV1},
        {"Com2SecDefaultContextNamed", default_context, 0, "public", 0, kV1},
        {"CommunityLongerThan63", long_community, 0, nullptr, 0, kV1, std::string(63, 'c')},
        // A network source gives none either, though snmpd answers it.
        also_answering({"Rule_NetworkSource", "rocommunity public 127.0.0.0/8\n", 0, nullptr, 0, kV1}, "public"),
        // Lines snmpd refuses: its example file's placeholders.
        {"Placeholder_ShippedExample", kShippedExample, 0, nullptr, 0, kV1, "COMMUNITY"},
        {"Placeholder_RwBeforePublic", "rwcommunity COMMUNITY\nrocommunity public\n", 0, "public", 0, kV1, "COMMUNITY"},
        // Words as snmpd reads them: quotes, backslashes, comments, keywords
        // in any case.
        {"Words_DoubleQuotes", "rocommunity \"public\" 127.0.0.1\n", 0, "public", 0, kV1, "\"public\""},
        {"Words_SingleQuotesAroundBlank", "rocommunity 'two words' localhost\n", 0, "two words", 0, kV1},
        {"Words_Backslash", "rwcommunity back\\ slash 127.0.0.1\n", 0, "back slash", 1, kV1},
        {"Words_QuotedCom2Sec", quoted_com2sec, 0, "public", 0, kV1, "\"public\""},
        {"Words_CommentAfterSource", "rocommunity public localhost # x\n", 0, "public", 0, kV1},
        {"Words_CommentAfterCommunity", "rocommunity public # localhost only\n", 0, "public", 0, kV1},
        {"Keyword_MixedCase", "roCommunity public 127.0.0.1\n", 0, "public", 0, kV1},
        {"Keyword_UpperCase", "RWCOMMUNITY private 127.0.0.1\n", 0, "private", 1, kV1},
        // snmpd listening where its file says: the gets go there.
        listening_at({"Listen_WildcardOtherPort", "rocommunity public 127.0.0.1\n", 0, "public", 0, kV1},
                     "0.0.0.0:1611", "udp:127.0.0.1:1611"),
        listening_at({"Listen_Tcp", "rwcommunity private 127.0.0.1\n", 0, "private", 1, kV1}, "tcp:127.0.0.1:161",
                     "tcp:127.0.0.1:161"),
    };
    return all;
}

class CommunityAgainstSnmpd : public SnmpdTest, public ::testing::WithParamInterface<Case> {
protected:
    // A host name of the loopback address, for sources given by name.
    CommunityAgainstSnmpd() {
        // Done in the constructor so that the name exists before start launches snmpd, which has
        // to resolve it while reading the file.
        tavtest::write_file("/etc/hosts", tavtest::read_file("/etc/hosts") + "127.0.0.1 tav-loop\n");
    }

    void start(const Case &c) {
        std::string script = conf_dir() / "vendor-integer", value = conf_dir() / "vendor-value";
        tavtest::write_file(script, "#!/bin/sh\nvalue_file='" + value + "'" + kPassScript, 0755);
        tavtest::write_file(value, std::to_string(kServed) + "\n");
        start_snmpd("agentAddress " + c.listen + "\npass .1.3.6.1.4.1.9047.77 " + script + "\n" + c.conf);
    }

    // Whether snmpd answers an SNMPv1 get of the vendor integer with `community`.
    static bool snmpd_answers(const Case &c, const std::string &community) {
        tavtest::Result get =
            tavtest::run({"snmpget", "-v1", "-c", community, "-t", "0.5", "-r", "0", "-Oqv", c.peer, kVendorInteger},
                         20000, {"MIBS="});
        return get.out == std::to_string(kServed) + "\n";
    }
};

TEST_P(CommunityAgainstSnmpd, FoundCommunityIsAnswered) {
    const Case &c = GetParam();
    ASSERT_NO_FATAL_FAILURE(start(c));
    if (!c.refused_v1.empty()) {
        EXPECT_FALSE(snmpd_answers(c, c.refused_v1)) << c.refused_v1;
    }
    if (!c.answered_v1.empty()) {
        EXPECT_TRUE(snmpd_answers(c, c.answered_v1)) << c.answered_v1;
    }
    int32_t rw = c.want_rw;
    char *found = find_community_string(&rw);
    std::string community = found != nullptr ? found : "";
    std::free(found);
    if (c.community == nullptr) {
        EXPECT_TRUE(community.empty()) << community;
        EXPECT_EQ(rw, 0);
        return;
    }
    ASSERT_EQ(community, c.community);
    EXPECT_EQ(rw, c.rw);

    ASSERT_NO_FATAL_FAILURE(open_session());
    int64_t value = 0;
    int32_t error = 0;
    ASSERT_EQ(get_one_snmp_integer_from_api(kVendorInteger, &value, &error), 0) << error;
    EXPECT_EQ(value, kServed);
    if (rw == 0) return;

    tavtest::Result set = tavtest::run({"snmpset", c.version == kV1 ? "-v1" : "-v2c", "-c", community, c.peer,
                                        kVendorInteger, "i", std::to_string(kWritten)},
                                       20000, {"MIBS="});
    EXPECT_EQ(set.status, 0) << set.out << set.err;
    ASSERT_EQ(get_one_snmp_integer_from_api(kVendorInteger, &value, &error), 0) << error;
    EXPECT_EQ(value, kWritten);
}

INSTANTIATE_TEST_SUITE_P(Files, CommunityAgainstSnmpd, ::testing::ValuesIn(cases()),
                         [](const auto &case_info) { return std::string(case_info.param.name); });

}  // namespace
