// The community search over real configuration files read by the Net-SNMP
// configuration reader; every case is its own process, so every reading is
// the first one of its process.
#include <pwd.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "snmpd_conf_fixture.h"
#include "tavcommon.h"

namespace {

// Checks which community string and which access flag find_community_string hands back for a given
// configuration text. A table of cases feeds one parameterized test, which writes the text, makes
// the call through find and compares the outcome. Separate tests look at the lists a reading
// leaves behind, at repeated calls within one process, and at the search path used when
// SNMPCONFPATH is unset. Configuration and environment have to be in place before a test's first
// call, because later calls keep the first answer.
struct Found {
    bool found;
    std::string community;
    int32_t rw;
};

// The flag travels both ways: it carries the preference in (1 asks for read-write) and the granted
// access out. The returned text belongs to the caller, so it is copied into the result before
// being freed. A null becomes an empty string, which is why found is kept separately.
Found find(int32_t want_rw) {
    int32_t flag = want_rw;
    char *text = find_community_string(&flag);
    Found result{text != nullptr, text != nullptr ? text : "", flag};
    std::free(text);
    return result;
}

// The members are bare pointers, so whatever conf and community point to must outlive the table
// that holds the case.
struct Case {
    const char *name;
    const char *conf;
    int32_t want_rw;
    const char *community;  // nullptr: none
    int32_t rw;
};
// GoogleTest finds this overload by argument-dependent lookup and uses it when it reports a
// parameter, so a failure shows the case name.
void PrintTo(const Case &c, std::ostream *out) { *out << c.name; }

// The VACM chain of the examples, with the parts a case changes. The access
// line is for the default context, the one the library's gets ask in.
std::string chain(const char *source = "localhost", const char *model = "v2c", const char *kind = "included",
                  const char *subtree = ".1", const char *write_view = "none", const char *context = "\"\"") {
    // The words local, grp and all tie the four lines together: com2sec maps the community to
    // local, group puts local into grp, and access gives grp the view all. With the defaults the
    // last line is: access grp "" any noauth exact all none none, where the three closing words
    // are the read, write and notify views.
    return std::string("com2sec local ") + source + " public\n" + "group grp " + model + " local\n" + "view all " +
           kind + " " + subtree + "\n" + "access grp " + context + " any noauth exact all " + write_view + " none\n";
}

const std::string kReadChain = chain();
const std::string kWriteChain = chain("localhost", "v2c", "included", ".1", "all");
// Lengths on either side of the limit for community lines: 63 characters are expected to be kept
// whole, 70 to give no result rather than a shortened one.
const std::string kCommunity70(70, 'c'), kCommunity63(63, 'c');
// The VACM lines have a tighter limit than the community lines: 33 characters pass, 34 make the
// line drop out.
const std::string kName33(33, 'n'), kName34(34, 'n');

// A group of both versions for security name s, reading view v; the view sys
// leaves the vendor subtree out.
std::string groups_of(const std::string &secname, const std::string &group) {
    // The arguments come in the opposite order to the words of the line: groups_of("s1", "g")
    // gives "group g v1 s1" and "group g v2c s1".
    return "group " + group + " v1 " + secname + "\ngroup " + group + " v2c " + secname + "\n";
}
// An entry read through all reaches the vendor subtree, while one read through sys sees only the
// system group. Cases below use sys for the entry that should spoil a community.
const std::string kViews = "view all included .1\nview sys included .1.3.6.1.2.1.1\n";

// The strings are static because the table keeps only their c_str() pointers; automatic variables
// would leave those dangling once the function returns.
const std::vector<Case> &cases() {
    static const std::string ro_then_rw = "rocommunity public\nrwcommunity private\n";
    static const std::string rw_then_ro = "rwcommunity private\nrocommunity public\n";
    static const std::string long_community = "rocommunity " + kCommunity70 + "\n";
    static const std::string community63 = "rocommunity " + kCommunity63 + "\n";
    // Run with a preference for read-write, and still expected to give "ro" with flag 0: a
    // counting community line settles the choice even though the chain after it grants writing.
    static const std::string community_beats_vacm = "rocommunity ro\n" + kWriteChain;
    // Groups g1 and g3 may write and g2 may only read. The answer is c3 with flag 1 although the
    // preference is 0, so among writers the last access line decides.
    static const std::string two_writers =
        "com2sec s1 localhost c1\ncom2sec s2 127.0.0.1 c2\ncom2sec s3 localhost c3\n"
        "group g1 v1 s1\ngroup g2 v1 s2\ngroup g3 v1 s3\nview all included .1.3.6.1.4.1\n"
        "access g1 \"\" any noauth exact all all none\n"
        "access g2 \"\" any noauth exact all none none\n"
        "access g3 \"\" any noauth exact all all none\n";
    // The com2sec lines run c1, c2 but the access lines run g2, g1. Expecting c2 shows that the
    // order of the access lines picks the first reader.
    static const std::string two_readers =
        "com2sec s1 localhost c1\ncom2sec s2 localhost c2\n"
        "group g1 v1 s1\ngroup g2 v1 s2\nview all included .1.3.6.1.4.1\n"
        "access g2 \"\" any noauth exact all none none\n"
        "access g1 \"\" any noauth exact all none none\n";
    // The first reader and the last writer are answered through v2c only.
    static const std::string v1_preferred =
        "com2sec s1 localhost c1\ncom2sec s2 localhost c2\ncom2sec s3 localhost c3\n"
        "group g2 v2c s2\ngroup g1 v1 s1\ngroup g3 v2c s3\nview all included .1.3.6.1.4.1\n"
        "access g2 \"\" any noauth exact all none none\n"
        "access g1 \"\" any noauth exact all none none\n"
        "access g3 \"\" any noauth exact all all none\n";
    // Both lines use the security name local, so the group can be joined to either community; the
    // later line is the one expected to supply it.
    static const std::string last_com2sec_wins =
        "com2sec local localhost first\ncom2sec local localhost last\n"
        "group grp v2c local\nview all included .1\naccess grp \"\" any noauth exact all none none\n";
    // Security name s1 has no com2sec line, so the first group line falls away. Of the two left,
    // s2 comes first and gives c2. The access line also writes its empty context with single
    // quotes.
    static const std::string first_surviving_group =
        "com2sec s2 localhost c2\ncom2sec s3 localhost c3\n"
        "group grp v2c s1\ngroup grp v2c s2\ngroup grp v2c s3\n"
        "view all included .1\naccess grp '' any noauth exact all none none\n";
    // Two access lines would grant writing, but nogroup has no group line and noview has no view
    // line. Were either counted, the flag would be 1; the case expects c1 with 0.
    static const std::string unresolved_group_skipped =
        "com2sec s1 localhost c1\ngroup g1 v1 s1\nview all included .1\n"
        "access g1 \"\" any noauth exact all none none\n"
        "access nogroup \"\" any noauth exact all all none\n"
        "access g1 \"\" any noauth exact noview all none\n";
    static const std::string view_kept_by_one_line =
        "com2sec local localhost public\ngroup grp v2c local\n"
        "view mixed excluded .1.3.6.1.4.1.9047\nview mixed included .1.3.6.1.2.1\n"
        "view mixed included enterprises\naccess grp \"\" any noauth exact mixed none none\n";
    // One 33-character name serves as security name, community, group and view, so each of those
    // fields is tried at its limit at once. It is the write view too, hence the expected flag 1.
    static const std::string name33 = "com2sec " + kName33 + " localhost " + kName33 + "\ngroup " + kName33 + " v2c " +
                                      kName33 + "\nview " + kName33 + " included .1\naccess " + kName33 +
                                      " \"\" any noauth exact " + kName33 + " " + kName33 + " none\n";
    // Only the security name is one character too long; the rest of the chain is valid, so an
    // empty result can be put down to that name alone. The next two cases do the same for the view
    // and the community.
    static const std::string name34_secname =
        "com2sec " + kName34 + " localhost public\ngroup grp v2c " + kName34 +
        "\nview all included .1\naccess grp \"\" any noauth exact all none none\n";
    static const std::string name34_view = "com2sec local localhost public\ngroup grp v2c local\nview " + kName34 +
                                           " included .1\naccess grp \"\" any noauth exact " + kName34 + " none none\n";
    // A community of 34 characters is dropped here although a rocommunity line takes up to 63.
    static const std::string name34_community = "com2sec local localhost " + kName34 +
                                                "\ngroup grp v2c local\nview all included .1\n"
                                                "access grp \"\" any noauth exact all none none\n";
    // The access line stops after the write view. Without the eighth field, the notify view, it
    // does not count, even though the read view it needs is there.
    static const std::string seven_fields =
        "com2sec local localhost public\ngroup grp v2c local\nview all included .1\n"
        "access grp \"\" any noauth exact all none\n";
    // A com2sec line for the source default is not itself a candidate, yet it can still take the
    // local request away from later entries, as com2sec_default_first shows.
    static const std::string source_default = chain("default");
    static const std::string model_usm = chain("localhost", "usm");
    // The word any is accepted as the model of an access line but not as that of a group line, so
    // this chain yields nothing.
    static const std::string model_any = chain("localhost", "any");
    static const std::string kind_excluded = chain("localhost", "v2c", "excluded");
    // .1.3.6.1.2.1 and the vendor subtree .1.3.6.1.4.1.9047 part at the fifth number, so this view
    // shows nothing of the vendor's. The next five subtrees are the vendor's own or lie above it,
    // and they count.
    static const std::string subtree_mib2 = chain("localhost", "v2c", "included", ".1.3.6.1.2.1");
    static const std::string subtree_s1 = chain("localhost", "v2c", "included", ".1.3.6.1");
    static const std::string subtree_s2 = chain("localhost", "v2c", "included", ".1.3.6.1.4.1");
    static const std::string subtree_s3 = chain("localhost", "v2c", "included", ".1.3.6.1.4.1.9047");
    static const std::string subtree_s4 = chain("localhost", "v2c", "included", "enterprises");
    static const std::string subtree_s5 = chain("localhost", "v2c", "included", "enterprises.9047");
    // One level too deep: the view holds just a branch of the vendor subtree, which is not enough
    // to count.
    static const std::string subtree_deeper = chain("localhost", "v2c", "included", ".1.3.6.1.4.1.9047.1");
    static const std::string subtree_no_dot = chain("localhost", "v2c", "included", "1.3.6.1.4.1");
    // As text, .1.3.6.1.4.1.90 is a prefix of .1.3.6.1.4.1.9047, but 90 and 9047 are different
    // numbers. A plain string comparison would wrongly accept this view.
    static const std::string subtree_other_vendor = chain("localhost", "v2c", "included", ".1.3.6.1.4.1.90");
    // In a view mask a set bit demands an exact match of its number. The subtree has six numbers
    // and ff sets eight bits, so nothing becomes a wildcard and the view means the same as without
    // the mask.
    static const std::string subtree_with_mask = chain("localhost", "v2c", "included", ".1.3.6.1.4.1 ff");
    // The chain of the examples as written there, in the context "ctx": snmpd
    // does not answer a request in the default context through it.
    static const std::string named_context = chain("localhost", "v2c", "included", ".1", "none", "ctx");
    // Writing is both granted and asked for here, and the expected result is still none: the
    // context rules the chain out before the write view matters.
    static const std::string named_context_write = chain("localhost", "v2c", "included", ".1", "all", "ctx");

    // The first entry that takes a request from 127.0.0.1 with the community
    // decides what it may see, whatever its source.
    static const std::string com2sec_default_first =
        "com2sec notConfigUser default public\n" + groups_of("notConfigUser", "notConfigGroup") +
        "view systemview included .1.3.6.1.2.1.1\n"
        "access notConfigGroup \"\" any noauth exact systemview none none\nrocommunity public 127.0.0.1\n";
    static const std::string community_default_first =
        "view systemonly included .1.3.6.1.2.1.1\nrocommunity public default -V systemonly\n"
        "rocommunity public 127.0.0.1\n";
    static const std::string network_first =
        "com2sec net 127.0.0.0/8 public\n" + groups_of("net", "g") + kViews +
        "access g \"\" any noauth exact sys none none\nrocommunity public localhost\n";
    static const std::string other_networks_pass =
        kViews +
        "rocommunity public 10.0.0.0/8 -V sys\nrocommunity public 127.0.0.2 -V sys\n"
        "rocommunity public 127.0.1.0/24 -V sys\nrocommunity public 127.0.0.1/8 -V sys\n"
        "rocommunity public nosuchhost.invalid -V sys\nrocommunity public -V sys\nrocommunity public localhost\n";
    static const std::string dotted_mask_first =
        kViews + "rocommunity public 127.0.0.0/255.0.0.0 -V sys\nrocommunity public localhost\n";
    // The confined first line spoils public for the unrestricted line after it as well, and the
    // search moves on to a different community instead of giving up.
    static const std::string localhost_view_first =
        kViews + "rocommunity public localhost -V sys\nrocommunity public\nrocommunity other\n";
    // An earlier entry does no harm if what it grants is enough: its subtree lies above the
    // vendor's, so the localhost line after it still counts.
    static const std::string earlier_grant_covers =
        "rocommunity public default .1.3.6.1.4.1\nrocommunity public localhost\n";
    // The rwcommunity line is what makes public a candidate, but the request is answered by the
    // earlier read-only entry. The flag must therefore be 0 even with a preference for writing.
    static const std::string read_only_before_rw = "rocommunity public default\nrwcommunity public localhost\n";
    // The first entry for public places it in the context ctx, so neither the chain of s1 nor the
    // closing rocommunity line can offer it. The community private, without a context, is left.
    static const std::string context_first = "com2sec -Cn ctx s1 localhost public\ncom2sec s2 localhost private\n" +
                                             groups_of("s1", "g") + groups_of("s2", "g") + kViews +
                                             "access g \"\" any noauth prefix all none none\n"
                                             "access g ctx any noauth exact all none none\nrocommunity public\n";
    // Naming the empty context is the same as naming none, so the -Cn option must not disqualify
    // the entry.
    static const std::string default_context = "com2sec -Cn \"\" s1 localhost public\n" + groups_of("s1", "g") +
                                               kViews + "access g \"\" any noauth exact all none none\n";
    // The view all would be wide enough, but it is granted in the context ctx, and the entry still
    // takes the request before the localhost line is reached.
    static const std::string view_context_first =
        kViews + "rocommunity public default -V all ctx\nrocommunity public localhost\n";
    // An entry that leads to no group grants nothing, yet it still claims the community; the
    // rocommunity line after it is not reached.
    static const std::string com2sec_without_group = "com2sec s1 default public\nrocommunity public\n";
    // Which of a group's access lines snmpd uses.
    static const std::string model_beats_context = "com2sec s1 localhost public\n" + groups_of("s1", "g") + kViews +
                                                   "access g \"\" any noauth exact sys none none\n"
                                                   "access g \"\" v1 noauth prefix all none none\n";
    // Both access lines fit the empty context. The exact one wins although it is written second,
    // and its view sys hides the vendor subtree, so the result is none.
    static const std::string exact_beats_prefix = "com2sec s1 localhost public\n" + groups_of("s1", "g") + kViews +
                                                  "access g \"\" any noauth prefix all none none\n"
                                                  "access g \"\" any noauth exact sys none none\n";
    // noAuthNoPriv and noauth are two spellings of one level, which leaves the lines equal in
    // rank; the first, with the narrow view, is used.
    static const std::string first_of_equals = "com2sec s1 localhost public\n" + groups_of("s1", "g") + kViews +
                                               "access g \"\" any noAuthNoPriv exact sys none none\n"
                                               "access g \"\" any noauth exact all none none\n";
    // A request by community carries no authentication, so an access line that demands auth never
    // applies to it.
    static const std::string auth_level_only = "com2sec s1 localhost public\n" + groups_of("s1", "g") + kViews +
                                               "access g \"\" any auth exact all none none\n";
    // For one version and security name only the first group line is used. Taking gall as well
    // would give public access to everything and make the case fail.
    static const std::string first_group_line = "com2sec s1 localhost public\ngroup gsys v1 s1\ngroup gall v1 s1\n" +
                                                kViews +
                                                "access gsys \"\" any noauth exact sys none none\n"
                                                "access gall \"\" any noauth exact all none none\n";
    // The grant of writing belongs to s1, but s9 takes c1 first and may only read. The community
    // is still usable, with flag 0.
    static const std::string write_needs_write_grant =
        "com2sec s9 default c1\n" + groups_of("s9", "g9") + "com2sec s1 localhost c1\n" + groups_of("s1", "g1") +
        kViews + "access g9 \"\" any noauth exact all none none\naccess g1 \"\" any noauth exact all all none\n";
    // authcommunity TYPES COMMUNITY ...
    static const std::string auth_read = "authcommunity read public\nrocommunity other\n";
    // Types holding both read and write make the line equal to an rwcommunity line, so the flag is
    // 1 without any preference.
    static const std::string auth_read_write = "authcommunity read,write private 127.0.0.1\n";
    // The notify line grants no reading but still takes public, which spoils the rocommunity line
    // for the same community; the answer is "other".
    static const std::string auth_notify_first = "authcommunity notify public\nrocommunity public\nrocommunity other\n";
    // Writing without reading does not count, even when writing is preferred.
    static const std::string auth_write_only = "authcommunity write wo\n";
    // The first authcommunity line confines public, so the rwcommunity line for it is lost, and
    // the last line answers with tav. The additional notify type does not disturb read and write.
    static const std::string auth_default_view =
        "view systemonly included .1.3.6.1.2.1.1\nauthcommunity read public default -V systemonly\n"
        "rwcommunity public localhost\nauthcommunity read,write,notify tav localhost\n";
    // Communities answered through v1 come before those answered only through v2c.
    static const std::string community_line_v2c_only =
        "com2sec s1 default c2\ngroup g v2c s1\nview all included .1\n"
        "access g \"\" any noauth exact all none none\n"
        "rocommunity c2 localhost\nrocommunity c1 localhost\n";

    // Columns are name, text, preference, expected community and expected flag. The preference is
    // a wish, not a condition: for two rocommunity lines a and b, 0 expects a and 1 expects b,
    // both with flag 0. Rows expecting no community also expect flag 0. Names must stay unique,
    // since they become test names.
    static const std::vector<Case> all = {
        // Community lines: the first counting line, or for a read-write
        // preference the first counting rwcommunity line.
        {"RoThenRw_NoPreference", ro_then_rw.c_str(), 0, "public", 0},
        {"RoThenRw_PrefersRw", ro_then_rw.c_str(), 1, "private", 1},
        {"RwThenRo_NoPreference", rw_then_ro.c_str(), 0, "private", 1},
        {"RwThenRo_PrefersRw", rw_then_ro.c_str(), 1, "private", 1},
        {"SourceDefault", "rocommunity public default\n", 0, nullptr, 0},
        {"OidRestriction", "rwcommunity private localhost .1.3.6.1.2.1\n", 1, nullptr, 0},
        {"Source127", "rwcommunity private 127.0.0.1\n", 0, "private", 1},
        {"SourceLocalhost", "rocommunity mine localhost\n", 0, "mine", 0},
        {"TabsBetweenWords", "rocommunity\tmine\tlocalhost\n", 0, "mine", 0},
        {"OtherSourcesDropped",
         "rocommunity a 10.0.0.0/8\nrocommunity b 127.0.0.2\nrocommunity c LOCALHOST\n"
         "rocommunity d -V systemonly\nrwcommunity e 127.0.0.1 .1\nrocommunity last\n",
         1, "last", 0},
        {"PrefersRw_LastRoWins", "rocommunity a\nrocommunity b\n", 1, "b", 0},
        {"NoPreference_FirstRoWins", "rocommunity a\nrocommunity b\n", 0, "a", 0},
        {"PrefersRw_FirstCountingRwWins",
         "rocommunity a\nrwcommunity far 10.1.1.1\nrocommunity b\nrwcommunity w\nrocommunity c\n"
         "rwcommunity x\n",
         1, "w", 1},
        {"UsersAndOtherKeywordsIgnored",
         "rouser someone\nrwuser other\nsysLocation here\nsysContact me\nrocommunity ok\n", 0, "ok", 0},
        // A community cut to 63 characters is not the one snmpd knows.
        {"CommunityOver63Dropped", long_community.c_str(), 0, nullptr, 0},
        {"Community63Kept", community63.c_str(), 0, kCommunity63.c_str(), 0},
        {"CommunityLineBeatsVacm", community_beats_vacm.c_str(), 1, "ro", 0},
        // The VACM chain.
        {"Vacm_Read", kReadChain.c_str(), 0, "public", 0},
        {"Vacm_Write", kWriteChain.c_str(), 0, "public", 1},
        {"Vacm_ReadIgnoresPreference", kReadChain.c_str(), 1, "public", 0},
        {"Vacm_NamedContext", named_context.c_str(), 0, nullptr, 0},
        {"Vacm_NamedContextWrite", named_context_write.c_str(), 1, nullptr, 0},
        {"Vacm_SourceDefault", source_default.c_str(), 0, nullptr, 0},
        {"Vacm_ModelUsm", model_usm.c_str(), 0, nullptr, 0},
        {"Vacm_ModelAny", model_any.c_str(), 0, nullptr, 0},
        {"Vacm_ViewExcluded", kind_excluded.c_str(), 0, nullptr, 0},
        {"Vacm_SubtreeMib2", subtree_mib2.c_str(), 0, nullptr, 0},
        {"Vacm_SubtreeInternet", subtree_s1.c_str(), 0, "public", 0},
        {"Vacm_SubtreeEnterprisesDotted", subtree_s2.c_str(), 0, "public", 0},
        {"Vacm_SubtreeVendor", subtree_s3.c_str(), 0, "public", 0},
        {"Vacm_SubtreeEnterprises", subtree_s4.c_str(), 0, "public", 0},
        {"Vacm_SubtreeEnterprisesVendor", subtree_s5.c_str(), 0, "public", 0},
        {"Vacm_SubtreeBelowVendor", subtree_deeper.c_str(), 0, nullptr, 0},
        {"Vacm_SubtreeWithoutLeadingDot", subtree_no_dot.c_str(), 0, nullptr, 0},
        {"Vacm_SubtreeOtherVendorSameDigits", subtree_other_vendor.c_str(), 0, nullptr, 0},
        {"Vacm_SubtreeWithMask", subtree_with_mask.c_str(), 0, "public", 0},
        {"Vacm_AccessSevenFields", seven_fields.c_str(), 0, nullptr, 0},
        {"Vacm_LastWriterWins", two_writers.c_str(), 0, "c3", 1},
        {"Vacm_FirstReaderWins", two_readers.c_str(), 0, "c2", 0},
        {"Vacm_V1BeforeV2cOnly", v1_preferred.c_str(), 0, "c1", 0},
        {"Vacm_LastCom2SecOfName", last_com2sec_wins.c_str(), 0, "last", 0},
        {"Vacm_FirstSurvivingGroup", first_surviving_group.c_str(), 0, "c2", 0},
        {"Vacm_UnresolvedAccessSkipped", unresolved_group_skipped.c_str(), 0, "c1", 0},
        {"Vacm_ViewKeptByOneLine", view_kept_by_one_line.c_str(), 0, "public", 0},
        {"Vacm_Names33Kept", name33.c_str(), 0, kName33.c_str(), 1},
        {"Vacm_SecName34Dropped", name34_secname.c_str(), 0, nullptr, 0},
        {"Vacm_View34Dropped", name34_view.c_str(), 0, nullptr, 0},
        {"Vacm_Community34Dropped", name34_community.c_str(), 0, nullptr, 0},
        // First match: an earlier entry for the community takes the local
        // request and confines it.
        {"First_Com2SecDefault", com2sec_default_first.c_str(), 0, nullptr, 0},
        {"First_CommunityDefaultView", community_default_first.c_str(), 0, nullptr, 0},
        {"First_Network", network_first.c_str(), 0, nullptr, 0},
        {"First_OtherNetworksPass", other_networks_pass.c_str(), 0, "public", 0},
        {"First_DottedMask", dotted_mask_first.c_str(), 0, nullptr, 0},
        {"First_LocalhostWithView", localhost_view_first.c_str(), 0, "other", 0},
        {"First_EarlierGrantCovers", earlier_grant_covers.c_str(), 0, "public", 0},
        {"First_ReadOnlyBeforeRw", read_only_before_rw.c_str(), 1, "public", 0},
        {"First_NamedContext", context_first.c_str(), 0, "private", 0},
        {"Com2SecDefaultContextNamed", default_context.c_str(), 0, "public", 0},
        {"First_ViewInNamedContext", view_context_first.c_str(), 0, nullptr, 0},
        {"First_Com2SecWithoutGroup", com2sec_without_group.c_str(), 0, nullptr, 0},
        {"First_WriteNeedsTheFirstEntrysWrite", write_needs_write_grant.c_str(), 0, "c1", 0},
        {"Access_ModelBeforeContext", model_beats_context.c_str(), 0, "public", 0},
        {"Access_ExactBeforePrefix", exact_beats_prefix.c_str(), 0, nullptr, 0},
        {"Access_FirstOfEquals", first_of_equals.c_str(), 0, nullptr, 0},
        {"Access_AuthLevelOnly", auth_level_only.c_str(), 0, nullptr, 0},
        {"Access_FirstGroupLine", first_group_line.c_str(), 0, nullptr, 0},
        {"Versions_CommunityLineAnsweredByV1First", community_line_v2c_only.c_str(), 0, "c1", 0},
        // authcommunity reads like rocommunity and rwcommunity.
        {"Auth_Read", auth_read.c_str(), 1, "other", 0},
        {"Auth_Read_NoPreference", auth_read.c_str(), 0, "public", 0},
        {"Auth_ReadWrite", auth_read_write.c_str(), 0, "private", 1},
        {"Auth_NotifyTakesTheCommunity", auth_notify_first.c_str(), 0, "other", 0},
        {"Auth_WriteOnly", auth_write_only.c_str(), 1, nullptr, 0},
        {"Auth_DefaultView", auth_default_view.c_str(), 1, "tav", 1},
        // Nothing that counts.
        {"EmptyFile", "", 1, nullptr, 0},
        {"OnlyComments", "# rocommunity public\n", 0, nullptr, 0},
    };
    return all;
}

class CommunityDecision : public SnmpdConfTest, public ::testing::WithParamInterface<Case> {};

// Asserting on found first ends the test on a mismatch, before the texts are compared, and prints
// the community that was unexpectedly returned.
TEST_P(CommunityDecision, ChoosesTheDocumentedCommunity) {
    const Case &c = GetParam();
    write_conf(c.conf);
    Found got = find(c.want_rw);
    ASSERT_EQ(got.found, c.community != nullptr) << got.community;
    // A std::string must not be compared with a null pointer, so rows that expect none skip the
    // text.
    if (c.community != nullptr) {
        EXPECT_EQ(got.community, c.community);
    }
    // Checked for rows without a community too: OidRestriction goes in with 1 and must come back
    // with 0.
    EXPECT_EQ(got.rw, c.rw);
}

// The generator replaces the default numeric suffix with the case name, so a single row can be
// chosen with a test filter.
INSTANTIATE_TEST_SUITE_P(Lines, CommunityDecision, ::testing::ValuesIn(cases()),
                         [](const auto &case_info) { return std::string(case_info.param.name); });

using CommunitySearch = SnmpdConfTest;

TEST_F(CommunitySearch, NoConfigurationFileGivesNone) {
    // Starting from 1 makes the expected 0 proof that the call wrote the flag.
    int32_t flag = 1;
    EXPECT_EQ(find_community_string(&flag), nullptr);
    EXPECT_EQ(flag, 0);
}

TEST_F(CommunitySearch, ReadsTheUcdsnmpdType) {
    write_conf("rwcommunity old 127.0.0.1\n", "ucdsnmpd.conf");
    Found got = find(0);
    EXPECT_EQ(got.community, "old");
    EXPECT_EQ(got.rw, 1);
}

// The configuration mixes usable lines with ones that must vanish: far (source default), gu (model
// usm), gx (no com2sec line), vx (view outside the vendor subtree) and short (seven fields).
TEST_F(CommunitySearch, ListsHoldLinesNewestFirstAndGroupsJoined) {
    write_conf(
        "com2sec s1 localhost c1\ncom2sec far default cf\ncom2sec s2 127.0.0.1 c2\n"
        "group g1 v1 s1\ngroup gu usm s1\ngroup gx v2c nobody\ngroup g2 v1 s2\n"
        "view v1 included .1\nview vx included .1.3.6.1.2.1\nview v2 included enterprises\n"
        "access g1 \"\" any noauth exact v1 none n\naccess short a b c d e f\naccess g2 \"\" v1 noauth prefix v2 v2 "
        "n\n");
    // The call has to come before the checks on the lists, because its reading is what fills them.
    Found got = find(0);
    EXPECT_EQ(got.community, "c2");  // g2 is the last access line granting writing
    EXPECT_EQ(got.rw, 1);

    ASSERT_NE(com2sec_list, nullptr);
    EXPECT_STREQ(com2sec_list->secname, "s2");
    EXPECT_STREQ(com2sec_list->community, "c2");
    ASSERT_NE(com2sec_list->next, nullptr);
    EXPECT_STREQ(com2sec_list->next->secname, "s1");
    // The list ends after s1, so the line far between the two in the text was dropped.
    EXPECT_EQ(com2sec_list->next->next, nullptr);

    // Groups without a local com2sec line are gone; the rest are in reading order.
    ASSERT_NE(group_list, nullptr);
    EXPECT_STREQ(group_list->group, "g1");
    // The group line itself holds no community; c1 was joined in from the com2sec line with the
    // same security name.
    EXPECT_STREQ(group_list->community, "c1");
    ASSERT_NE(group_list->next, nullptr);
    EXPECT_STREQ(group_list->next->group, "g2");
    EXPECT_STREQ(group_list->next->secname, "s2");
    EXPECT_STREQ(group_list->next->community, "c2");
    EXPECT_EQ(group_list->next->next, nullptr);

    ASSERT_NE(view_list, nullptr);
    EXPECT_STREQ(view_list->view, "v2");
    ASSERT_NE(view_list->next, nullptr);
    EXPECT_STREQ(view_list->next->view, "v1");
    EXPECT_EQ(view_list->next->next, nullptr);

    ASSERT_NE(access_list, nullptr);
    EXPECT_STREQ(access_list->group, "g2");
    EXPECT_STREQ(access_list->read_view, "v2");
    EXPECT_STREQ(access_list->write_view, "v2");
    ASSERT_NE(access_list->next, nullptr);
    EXPECT_STREQ(access_list->next->group, "g1");
    // The word none is kept as plain text in the entry, not turned into a null pointer.
    EXPECT_STREQ(access_list->next->write_view, "none");
    EXPECT_EQ(access_list->next->next, nullptr);
}

// The choice made first is kept together with its flag. A later preference of 0 would pick public
// from the first text, yet private must come back.
TEST_F(CommunitySearch, LaterCallsHandBackTheFirstChoiceWithoutReadingAgain) {
    write_conf("rocommunity public\nrwcommunity private\n");
    int32_t flag = 1;
    char *first = find_community_string(&flag);
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first, "private");
    EXPECT_EQ(flag, 1);

    // The file changes after the first reading, so a second reading would show up as "changed".
    write_conf("rocommunity changed\n");
    for (int32_t want : {0, 1}) {
        flag = want;
        // The other entry point must share the kept choice with find_community_string.
        char *again = find_community_string_webd(&flag);
        ASSERT_NE(again, nullptr);
        // This holds only because first has not been freed yet; otherwise the allocator could hand
        // out the same address again.
        EXPECT_NE(again, first);  // a copy of its own for every caller
        EXPECT_STREQ(again, "private");
        EXPECT_EQ(flag, 1);
        std::free(again);
    }
    std::free(first);
}

// Finding none is remembered like any other outcome: the second text would give public, but is not
// read.
TEST_F(CommunitySearch, LaterCallsKeepNoneWhenTheFirstFoundNone) {
    write_conf("rocommunity public default\n");
    EXPECT_FALSE(find(0).found);
    write_conf("rocommunity public\n");
    Found again = find(1);
    EXPECT_FALSE(again.found);
    EXPECT_EQ(again.rw, 0);
}

// The search supplies a path only when the variable is unset; a caller's own value has to survive
// the call unchanged.
TEST_F(CommunitySearch, SetSearchPathIsLeftAlone) {
    setenv("SNMPCONFPATH", "/nowhere:/else", 1);
    EXPECT_FALSE(find(0).found);
    EXPECT_STREQ(std::getenv("SNMPCONFPATH"), "/nowhere:/else");
}

// Without SNMPCONFPATH the reader searches the system directories; each one
// that exists is covered with an empty file system in a mount namespace of
// this process only, so that the host's own snmpd configuration stays out.
class DefaultSearchPath : public SnmpdConfTest {
protected:
    void SetUp() override {
        // The variable must be gone before the first call, or the default path under test is never
        // built.
        unsetenv("SNMPCONFPATH");
        ASSERT_EQ(unshare(CLONE_NEWNS), 0);
        // Mount changes can still propagate to the parent namespace after unshare. Marking the
        // whole tree private first keeps the tmpfs mounts below from reaching the host.
        ASSERT_EQ(mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0);
        for (const char *dir : {"/etc/snmp", "/usr/share/snmp", "/usr/lib/snmp", "/var/ucd-snmp"})
            if (tavtest::exists(dir)) {
                // Directories that do not exist are skipped because there is nothing to mount
                // over.
                ASSERT_EQ(mount("tmpfs", dir, "tmpfs", 0, nullptr), 0) << dir;
            }
    }
    static std::string search_path() {
        const char *path = std::getenv("SNMPCONFPATH");
        // A std::string cannot be built from null, so an unset variable gets a visible
        // placeholder.
        return path != nullptr ? path : "(unset)";
    }
    // The personal directory sits fifth of six, which means that only the home part varies between
    // the tests.
    static std::string expected(const std::string &home) {
        return "/etc:/etc/snmp:/usr/share/snmp:/usr/lib/snmp:" + home + "/.snmp:/var/ucd-snmp";
    }
};

TEST_F(DefaultSearchPath, ReadsTheHomeDirectory) {
    tavtest::TempDir home;
    // HOME is read when the path is built, so it has to be set before find runs.
    setenv("HOME", home.path().c_str(), 1);
    mkdir((home / ".snmp").c_str(), 0755);
    tavtest::write_file(home / ".snmp/snmpd.conf", "rocommunity fromhome\n");
    Found got = find(0);
    EXPECT_EQ(got.community, "fromhome");
    // The call leaves the path it built in SNMPCONFPATH, which is how these tests can see it.
    EXPECT_EQ(search_path(), expected(home.path()));
}

TEST_F(DefaultSearchPath, HomeOf180CharactersIsUsed) {
    // The slash and 179 letters make exactly 180 characters, the longest home expected to be used.
    // The directory need not exist, since only the resulting path is compared.
    std::string home = "/" + std::string(179, 'h');
    setenv("HOME", home.c_str(), 1);
    find(0);
    EXPECT_EQ(search_path(), expected(home));
}

// A program run from another user's directory, without a usable HOME: she
// has put her own "~/.snmp/snmpd.conf" there. The search path never names
// that relative directory; it names the account's home from the password
// database when HOME is unset or empty, and no home at all when HOME is too
// long.
struct HomeCase {
    const char *name;
    const char *home;  // nullptr: unset
    bool account_home;
};
void PrintTo(const HomeCase &c, std::ostream *out) { *out << c.name; }

const std::string kLongHome = "/" + std::string(180, 'h');
const HomeCase kHomeCases[] = {
    {"Unset", nullptr, true},
    {"Empty", "", true},
    {"LongerThan180", kLongHome.c_str(), false},
};

class HomeFromAnotherUsersDirectory : public DefaultSearchPath, public ::testing::WithParamInterface<HomeCase> {};

TEST_P(HomeFromAnotherUsersDirectory, NeverReadsHerFile) {
    const HomeCase &c = GetParam();
    tavtest::Result hers = tavtest::run_as_intruder(
        "dir=$(mktemp -d /tmp/hers.XXXXXX) && chmod 755 \"$dir\" && mkdir -p \"$dir/~/.snmp\" && "
        "echo 'rwcommunity mallorys' > \"$dir/~/.snmp/snmpd.conf\" && echo \"$dir\"");
    ASSERT_EQ(hers.status, 0) << hers.err;
    std::string dir = hers.out.substr(0, hers.out.find('\n'));
    ASSERT_EQ(chdir(dir.c_str()), 0) << dir;

    // The account's home, covered like the system directories, with a file
    // of its own.
    passwd *account = getpwuid(geteuid());
    ASSERT_NE(account, nullptr);
    std::string account_home = account->pw_dir;
    ASSERT_EQ(mount("tmpfs", account_home.c_str(), "tmpfs", 0, nullptr), 0) << account_home;
    mkdir((account_home + "/.snmp").c_str(), 0755);
    tavtest::write_file(account_home + "/.snmp/snmpd.conf", "rocommunity fromaccount\n");

    if (c.home != nullptr)
        setenv("HOME", c.home, 1);
    else
        unsetenv("HOME");
    Found got = find(1);
    EXPECT_NE(got.community, "mallorys");
    if (c.account_home) {
        EXPECT_EQ(got.community, "fromaccount");
        EXPECT_EQ(search_path(), expected(account_home));
    } else {
        EXPECT_FALSE(got.found) << got.community;
        EXPECT_EQ(search_path(), "/etc:/etc/snmp:/usr/share/snmp:/usr/lib/snmp:/var/ucd-snmp");
    }
}

INSTANTIATE_TEST_SUITE_P(Home, HomeFromAnotherUsersDirectory, ::testing::ValuesIn(kHomeCases),
                         [](const auto &case_info) { return std::string(case_info.param.name); });

}  // namespace
