// tools/distro-id.sh on release files of several distributions, laid out under
// a fixture root given in DISTRO_ID_ROOT, and read back by distroid_init.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "tavcommon.h"
#include "test_support.h"

namespace {

using Files = std::map<std::string, std::string>;  // path under the root -> content

// One row of the table: the files to lay out, then the values the script must print for them.
// vendor and flavor are not plain copies of one key: ID=ubuntu is expected as vendor "Canonical",
// and flavor is the ID except where Rhel7Server's VARIANT makes it "Server". Rows are filled by
// position, so a new field has to go after the existing ones or every row shifts.
struct Release {
    const char *why;
    Files files;
    const char *vendor, *name, *flavor, *version, *description;
    // The exit status expected of the script. Rows leave it out unless they expect a failure, as
    // NoReleaseFile does with its 1.
    int status = 0;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Release. A failing row is then shown by its name and not as a dump of bytes.
void PrintTo(const Release &r, std::ostream *out) { *out << r.why; }

void lay_out(const tavtest::TempDir &root, const Files &files) {
    for (const auto &[path, content] : files) {
        // A directory that already exists is no error here, so one row can put two files into etc,
        // as Ubuntu2204 does.
        std::filesystem::create_directories(std::filesystem::path(root / path).parent_path());
        tavtest::write_file(root / path, content);
    }
}

// The comparison is exact: five lines in this order, each ended by a newline. An empty value keeps
// its line and the space after the colon, so NoReleaseFile still expects "vendor: " and the four
// others.
std::string expected_output(const Release &r) {
    return std::string("vendor: ") + r.vendor + "\nname: " + r.name + "\nflavor: " + r.flavor +
           "\nversion: " + r.version + "\ndescription: " + r.description + "\n";
}

// The rows run as Releases/DistroIdScript. The plain TESTs further down share the suite name but
// not this fixture, so they have no GetParam.
class DistroIdScript : public ::testing::TestWithParam<Release> {};

TEST_P(DistroIdScript, PrintsTheFiveKeys) {
    const Release &r = GetParam();
    tavtest::TempDir root;
    lay_out(root, r.files);
    tavtest::Result result = tavtest::run({TAV_DISTRO_ID_SCRIPT}, 20000, {"DISTRO_ID_ROOT=" + root.path()});
    EXPECT_EQ(result.out, expected_output(r));
    // This holds for the failing row too: a missing release file is told by the status and the
    // empty values, not by a message.
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, r.status);
}

// Used by the table and by the library test, so both are held to the same answers. It carries both
// VERSION_ID and VERSION, and the expected version is "12", from VERSION_ID.
const char kDebian12[] =
    "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\n"
    "VERSION=\"12 (bookworm)\"\nVERSION_CODENAME=bookworm\nID=debian\nHOME_URL=\"https://www.debian.org/\"\n";

// Each row pins one source or fallback. In QuotingAndComments the later ID wins and only its first
// "=" separates, giving "example=2"; NAME_EXTRA must not pass for NAME; and without a PRETTY_NAME
// the description is NAME, a space and VERSION. UnknownVendor takes its vendor from NAME and ends
// without a newline. SuseRelease joins VERSION 11 and PATCHLEVEL 4 to "11.4". The lambda makes why
// the test's name, so it must be unique and hold only letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Releases, DistroIdScript,
    ::testing::Values(
        Release{"Debian12",
                {{"etc/os-release", kDebian12}},
                "Debian",
                "Debian GNU/Linux",
                "debian",
                "12",
                "Debian GNU/Linux 12 (bookworm)"},
        Release{"Ubuntu2204",
                {{"etc/os-release",
                  "PRETTY_NAME=\"Ubuntu 22.04.3 LTS\"\nNAME=\"Ubuntu\"\nVERSION_ID=\"22.04\"\n"
                  "VERSION=\"22.04.3 LTS (Jammy Jellyfish)\"\nID=ubuntu\nID_LIKE=debian\n"},
                 {"etc/lsb-release", "DISTRIB_ID=Ignored\n"}},  // os-release comes first
                "Canonical",
                "Ubuntu",
                "ubuntu",
                "22.04",
                "Ubuntu 22.04.3 LTS"},
        Release{"Rhel9",
                {{"etc/os-release",
                  "NAME=\"Red Hat Enterprise Linux\"\nVERSION=\"9.3 (Plow)\"\nID=\"rhel\"\n"
                  "ID_LIKE=\"fedora\"\nVERSION_ID=\"9.3\"\nPRETTY_NAME=\"Red Hat Enterprise Linux 9.3 (Plow)\"\n"}},
                "Red Hat",
                "Red Hat Enterprise Linux",
                "rhel",
                "9.3",
                "Red Hat Enterprise Linux 9.3 (Plow)"},
        Release{"Rhel7Server",
                {{"etc/os-release",
                  "NAME=\"Red Hat Enterprise Linux Server\"\nVERSION=\"7.9 (Maipo)\"\nID=\"rhel\"\n"
                  "VARIANT=\"Server\"\nVARIANT_ID=\"server\"\nVERSION_ID=\"7.9\"\n"
                  "PRETTY_NAME=\"Red Hat Enterprise Linux Server 7.9 (Maipo)\"\n"}},
                "Red Hat",
                "Red Hat Enterprise Linux Server",
                "Server",
                "7.9",
                "Red Hat Enterprise Linux Server 7.9 (Maipo)"},
        Release{"Sles15",
                {{"usr/lib/os-release",  // only the vendor's copy
                  "NAME=\"SLES\"\nVERSION=\"15-SP5\"\nVERSION_ID=\"15.5\"\n"
                  "PRETTY_NAME=\"SUSE Linux Enterprise Server 15 SP5\"\nID=\"sles\"\nID_LIKE=\"suse\"\n"}},
                "SUSE",
                "SLES",
                "sles",
                "15.5",
                "SUSE Linux Enterprise Server 15 SP5"},
        Release{"QuotingAndComments",
                {{"etc/os-release",
                  "# a comment\n\n  NAME='Example $(touch ran) `touch ran`'\nID=example\n"
                  "VENDOR_NAME=\"Example \\\"Quoted\\\" Corp\"\nVERSION=\"1 \\$HOME\"\nVERSION_ID=1.0\n"
                  "NAME_EXTRA=\"x\"\nID=example=2\n"}},
                "Example \"Quoted\" Corp",
                "Example $(touch ran) `touch ran`",
                "example=2",
                "1.0",
                "Example $(touch ran) `touch ran` 1 $HOME"},
        Release{"UnknownVendor",
                {{"etc/os-release", "NAME=Tiny\nID=tiny\nVERSION_ID=3\nPRETTY_NAME=Tiny 3"}},
                "Tiny",
                "Tiny",
                "tiny",
                "3",
                "Tiny 3"},
        Release{"LsbRelease",
                {{"etc/lsb-release",
                  "DISTRIB_ID=Ubuntu\nDISTRIB_RELEASE=14.04\nDISTRIB_CODENAME=trusty\n"
                  "DISTRIB_DESCRIPTION=\"Ubuntu 14.04.6 LTS\"\n"},
                 {"etc/debian_version", "jessie/sid\n"}},
                "Canonical",
                "Ubuntu",
                "ubuntu",
                "14.04",
                "Ubuntu 14.04.6 LTS"},
        Release{"DebianVersion",
                {{"etc/debian_version", "8.11\n"}},
                "Debian",
                "Debian GNU/Linux",
                "debian",
                "8.11",
                "Debian GNU/Linux 8.11"},
        Release{"RedhatRelease",
                {{"etc/redhat-release", "Red Hat Enterprise Linux Server release 6.10 (Santiago)\n"}},
                "Red Hat",
                "Red Hat Enterprise Linux Server",
                "Server",
                "6.10",
                "Red Hat Enterprise Linux Server release 6.10 (Santiago)"},
        Release{"CentosRelease",
                {{"etc/redhat-release", "CentOS release 6.10 (Final)\n"}},
                "CentOS",
                "CentOS",
                "centos",
                "6.10",
                "CentOS release 6.10 (Final)"},
        Release{"SuseRelease",
                {{"etc/SuSE-release", "SUSE Linux Enterprise Server 11 (x86_64)\nVERSION = 11\nPATCHLEVEL = 4\n"}},
                "SUSE",
                "SUSE Linux Enterprise Server",
                "sles",
                "11.4",
                "SUSE Linux Enterprise Server 11 (x86_64)"},
        Release{"OpenSuseRelease",
                {{"etc/SuSE-release", "openSUSE 13.2 (x86_64)\nVERSION = 13.2\n"}},
                "SUSE",
                "openSUSE",
                "opensuse",
                "13.2",
                "openSUSE 13.2 (x86_64)"},
        Release{"NoReleaseFile", {{"etc/hostname", "x\n"}}, "", "", "", "", "", 1}),
    [](const auto &instance) { return std::string(instance.param.why); });

// Three ways a value could reach a shell: a command substitution inside quotes, bare backticks,
// and a command after a semicolon. Each would create the same marker file.
TEST(DistroIdScript, ValuesAreNeverRun) {
    tavtest::TempDir root, work;
    // The marker's path lies in a directory of its own, apart from the fixture root, and is
    // spelled out in full, so the check does not depend on where the script runs.
    lay_out(root, {{"etc/os-release", "NAME=\"$(touch " + work / "ran" + ")\"\nID=`touch " + work / "ran" +
                                          "`\nVERSION_ID=x;touch " + work / "ran" + "\n"}});
    tavtest::Result result = tavtest::run({TAV_DISTRO_ID_SCRIPT}, 20000, {"DISTRO_ID_ROOT=" + root.path()});
    // Without this a script that gave up before reading the values would pass as well, since it
    // leaves no marker either.
    EXPECT_EQ(result.status, 0);
    EXPECT_FALSE(tavtest::exists(work / "ran")) << result.out;
}

// The library reads what the shipped script prints.
TEST(DistroIdScript, LibraryReadsItFromPath) {
    tavtest::TempDir root;
    lay_out(root, {{"etc/os-release", kDebian12}});
    // The script's own directory goes first in PATH so that it is found before any installed copy;
    // the system directories stay for the commands it needs.
    std::string tools = std::filesystem::path(TAV_DISTRO_ID_SCRIPT).parent_path().string();
    setenv("PATH", (tools + ":/usr/bin:/bin").c_str(), 1);
    // Both variables belong to the whole process and have to be set before distroid_init, which
    // takes its answers from the script.
    setenv("DISTRO_ID_ROOT", root.path().c_str(), 1);
    // An ASSERT, so that the strings are not compared when nothing was loaded.
    ASSERT_EQ(distroid_init(), 0);
    EXPECT_STREQ(distroid_vendor(), "Debian");
    EXPECT_STREQ(distroid_name(), "Debian GNU/Linux");
    EXPECT_STREQ(distroid_flavor(), "debian");
    EXPECT_STREQ(distroid_version(), "12");
    EXPECT_STREQ(distroid_description(), "Debian GNU/Linux 12 (bookworm)");
    distroid_exit();
}

}  // namespace
