// The example agent hostwatch, driven through tavpeer in the sandbox: its
// objects carry the host's facts, a SET of the threshold raises the load
// trap, an out-of-range threshold is refused, and SIGTERM ends it cleanly
// with its files removed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <string>

#include "background.h"
#include "tavcommon.h"
#include "test_support.h"

using tavtest::Background;

namespace {

tavtest::Result tavpeer(std::vector<std::string> args) {
    args.insert(args.begin(), TAVPEER_PATH);
    return tavtest::run(args);
}

// Counts the lines of /proc/stat that start with "cpu" and a digit. The sum line "cpu " has a
// space there and is left out: "cpu ", "cpu0" and "cpu1" give 2. The result is 0 when the file
// cannot be opened.
int processors() {
    std::ifstream stat("/proc/stat");
    std::string line;
    int count = 0;
    while (std::getline(stat, line))
        if (line.size() > 3 && line.compare(0, 3, "cpu") == 0 && std::isdigit(static_cast<unsigned char>(line[3])))
            ++count;
    return count;
}

// The peer must be ready before the agent starts, and the agent connected before the first dump.
// The agent starts with a threshold of 1000, which no ordinary load reaches, so the trap waits for
// the SET below.
TEST(Hostwatch, PublishesHostFactsAndRaisesTheLoadTrap) {
    Background peer({TAVPEER_PATH, "serve"});
    ASSERT_NE(peer.wait_line("ready queue="), "");
    Background agent({HOSTWATCH_PATH, "-f", "-i", "1", "-t", "1000"});
    std::string pid = std::to_string(agent.pid());
    ASSERT_NE(peer.wait_line("connect pid=" + pid + " name=hostwatch"), "") << peer.seen();

    auto dump = tavpeer({"dump"});
    EXPECT_EQ(dump.status, 0) << dump.out;
    int cpus = processors();
    // Each pattern may match anywhere in the dump, but "." stops at a line's end, so ".*" stays
    // within one line. The threshold is held in hundredths: 1000 shows as 100000. There is one
    // object per processor and three more, so 4 processors give 7 objects, the last of them cpu.3
    // with index 3.
    for (const std::string &pattern : {
             std::string("object hostwatch/system .* mailbox=" + pid + " "),
             std::string(R"(\[0\] uptime UNSIGNED ENABLED RD size=4 = [1-9][0-9]*)"),
             std::string(R"(\[2\] cpus UNSIGNED ENABLED RD size=4 = )" + std::to_string(cpus) + "\n"),
             std::string(R"(\[7\] loadtext STRING ENABLED RD size=48 = "[0-9.]+ [0-9.]+ [0-9.]+")"),
             std::string(R"(\[5\] threshold UNSIGNED ENABLED RD/WR handler size=4 = 100000)"),
             std::string(R"(\[0\] total UNSIGNED ENABLED RD size=4 = [1-9][0-9]*)"),
             std::string("object hostwatch/cpu.0 .* index=\\[0\\] items=5"),
             std::string("object hostwatch/cpu." + std::to_string(cpus - 1) + " .* index=\\[" +
                         std::to_string(cpus - 1) + "\\]"),
             std::string(std::to_string(cpus + 3) + " objects, 0 malformed"),
         })
        EXPECT_TRUE(std::regex_search(dump.out, std::regex(pattern))) << pattern << "\n" << dump.out;

    // Above the handler's limit of 1000.00: refused, nothing changes.
    EXPECT_EQ(tavpeer({"set", pid, "hostwatch/load", "threshold", "100001"}).out, "NAK\n");
    EXPECT_EQ(tavpeer({"set", pid, "hostwatch/load", "load1", "5"}).out, "NAK\n");  // read-only

    // Any load has reached 0, so the trap comes without putting the host under load.
    auto set = tavpeer({"set", pid, "hostwatch/load", "threshold", "0"});
    EXPECT_EQ(set.out, "ACK\n") << set.err;
    // The varbinds include 5, the threshold's item number in the dump above. The doubled backslash
    // in the pattern matches a literal backslash, as the peer prints a newline in the text as the
    // two characters \n.
    std::string trap = peer.wait_line("trap pid=" + pid);
    EXPECT_TRUE(std::regex_search(trap, std::regex(R"(id=1001 object=hostwatch/load index=\[\] varbinds=\[0,5\] )"
                                                   R"(text="Trap-ID=1001\\n\\nload [0-9]+\.[0-9]{2} has reached )"
                                                   R"(the threshold 0\.00")")))
        << trap;
    EXPECT_NE(tavpeer({"dump", REGISTRY_DIR "/hostwatch/load"}).out.find("[6] alarms UNSIGNED ENABLED RD size=4 = 1"),
              std::string::npos);

    // The exit status shows that the agent ended by itself; its file is looked for only after the
    // peer has seen it go.
    EXPECT_EQ(agent.stop(), 0);
    EXPECT_NE(peer.wait_line("disconnect pid=" + pid), "");
    EXPECT_FALSE(tavtest::exists(REGISTRY_DIR "/hostwatch/load"));
}

// A bad option of hostwatch's own ends it with status 1, in the foreground
// or not: it is refused before agent_main starts anything, so that no daemon
// is made and no registry file is written.
TEST(Hostwatch, RefusesBadOptions) {
    for (const std::vector<std::string> &args : {
             std::vector<std::string>{"-f", "-i", "0"},
             {"-f", "-t", "x"},
             {"-f", "-z"},
             {"-i", "0"},  // these two would become a daemon
             {"-l", "/tmp/x.log", "-z"},
         }) {
        std::vector<std::string> argv = {HOSTWATCH_PATH};
        argv.insert(argv.end(), args.begin(), args.end());
        auto r = tavtest::run(argv);
        EXPECT_EQ(r.status, 1) << args.back();
        EXPECT_NE(r.err.find("options: [-i SECONDS] [-t LOAD]"), std::string::npos) << r.err;
        EXPECT_FALSE(tavtest::exists(REGISTRY_DIR "/hostwatch/load")) << args.back();
    }
}

}  // namespace
