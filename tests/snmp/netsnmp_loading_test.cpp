// Net-SNMP is loaded only by the calls that need it: an agent that never reads
// snmpd's configuration nor opens a session maps neither it nor the TLS
// libraries it brings, and without Net-SNMP those calls fail with a log line
// naming the library.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "snmpd_conf_fixture.h"
#include "tavcommon.h"
#include "test_peer.h"
#include "test_support.h"

namespace {

const std::vector<std::string> kLoadedOnUse = {"libnetsnmp", "libssl", "libcrypto"};

// The mapped files of /proc/<pid>/maps whose name holds one of names.
std::vector<std::string> mapped(const std::string &maps_path, const std::vector<std::string> &names) {
    std::vector<std::string> found;
    std::string maps = tavtest::read_file(maps_path);
    for (const std::string &name : names)
        if (maps.find("/" + name) != std::string::npos) found.push_back(name);
    return found;
}

TEST(NetSnmpLoading, LibraryDoesNotLinkIt) {
    std::string library = tavtest::shared_object_of(reinterpret_cast<const void *>(&find_community_string));
    tavtest::Result dynamic = tavtest::run({"readelf", "-d", library});
    ASSERT_EQ(dynamic.status, 0) << dynamic.err;
    for (const std::string &name : kLoadedOnUse)
        EXPECT_EQ(dynamic.out.find("[" + name), std::string::npos) << dynamic.out;
}

// A real agent, connected to a peer: without SNMP calls none of the three is
// mapped; reading snmpd's configuration in init_agent maps Net-SNMP.
TEST(NetSnmpLoading, AgentMapsNetSnmpOnlyWhenItAsks) {
    for (bool asks : {false, true}) {
        SCOPED_TRACE(asks ? "reads snmpd's configuration" : "never asks");
        tavtest::TestPeer peer;
        tavtest::AgentRun run = tavtest::start_agent("snmp_plain_agent", {"/usr/sbin/plainagent", "-f"},
                                                     {std::string("PLAIN_AGENT_SNMP=") + (asks ? "1" : "0")});
        ASSERT_TRUE(peer.wait_connected(run.pid()));
        std::string maps = "/proc/" + std::to_string(run.pid()) + "/maps";
        EXPECT_NE(tavtest::read_file(maps).find("/libtavcommon64.so"), std::string::npos);
        std::vector<std::string> loaded = mapped(maps, kLoadedOnUse);
        if (asks)
            EXPECT_EQ(loaded, kLoadedOnUse);
        else
            EXPECT_TRUE(loaded.empty()) << loaded.front();
        kill(run.pid(), SIGTERM);
        EXPECT_EQ(tavtest::wait_agent(run.pid()), 0) << tavtest::read_file(run.output);
    }
}

// Net-SNMP's file is covered by an empty one in a mount namespace of this
// process, as if the package were not installed.
class WithoutNetSnmp : public SnmpdConfTest {
protected:
    void SetUp() override {
        tavtest::Result cache = tavtest::run({"ldconfig", "-p"});
        std::size_t at = cache.out.find(TAV_NETSNMP_SONAME " ");
        ASSERT_NE(at, std::string::npos) << cache.out;
        std::size_t path = cache.out.find("=> ", at) + 3;
        char real[PATH_MAX];
        ASSERT_NE(realpath(cache.out.substr(path, cache.out.find('\n', path) - path).c_str(), real), nullptr);
        library_ = real;
        tavtest::write_file(empty_ / "empty", "");
        ASSERT_EQ(unshare(CLONE_NEWNS), 0);
        ASSERT_EQ(mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0);
        ASSERT_EQ(mount((empty_ / "empty").c_str(), library_.c_str(), nullptr, MS_BIND, nullptr), 0);
    }

    std::string library_;
    tavtest::TempDir empty_;
};

TEST_F(WithoutNetSnmp, CallsThatNeedItFailAndSayWhy) {
    write_conf("rwcommunity private 127.0.0.1\ntrapcommunity traps\n");
    const std::string why = ": cannot load the Net-SNMP library " TAV_NETSNMP_SONAME ": ";
    int32_t rw = 1;
    char *community = reinterpret_cast<char *>(1);
    std::string err = tavtest::capture_fd(2, [&] { community = find_community_string(&rw); });
    EXPECT_EQ(community, nullptr);
    EXPECT_EQ(rw, 0);
    EXPECT_NE(err.find("find_community_string" + why), std::string::npos) << err;

    char *trap_community = nullptr;
    err = tavtest::capture_fd(2, [&] { trap_community = find_trap_community(); });
    EXPECT_STREQ(trap_community, "public");  // the consumers' default: nothing was read
    std::free(trap_community);
    EXPECT_NE(err.find("find_community_string" + why), std::string::npos) << err;

    init_snmp_appname("tavtest");
    int opened = 0;
    err = tavtest::capture_fd(2, [&] { opened = init_snmp_connection("127.0.0.1"); });
    EXPECT_EQ(opened, -1);
    EXPECT_NE(err.find("init_snmp_connection" + why), std::string::npos) << err;
    int64_t value = 0;
    int32_t error = 0;
    EXPECT_EQ(get_one_snmp_integer_from_api("1.3.6.1.2.1.1.7.0", &value, &error), -999);
    char buffer[8];
    int32_t length = sizeof buffer;
    EXPECT_EQ(get_one_snmp_string_from_api("1.3.6.1.2.1.1.1.0", buffer, &length, &error), -999);
    EXPECT_TRUE(mapped("/proc/self/maps", {"libnetsnmp"}).empty());

    // Once Net-SNMP is there, the next call reads the configuration.
    ASSERT_EQ(umount(library_.c_str()), 0);
    rw = 1;
    community = find_community_string(&rw);
    ASSERT_NE(community, nullptr);
    EXPECT_STREQ(community, "private");
    EXPECT_EQ(rw, 1);
    std::free(community);
    EXPECT_EQ(mapped("/proc/self/maps", {"libnetsnmp"}).size(), 1u);
}

}  // namespace
