// The complete agent of tavcommon64(3tav), compiled from the rendered page,
// run against tavpeer serve: its handler refuses a threshold that is no
// percentage and stores one that is, and the poll after that raises the trap
// with the varbind numbers of its two items.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>
#include <vector>

#include "background.h"
#include "test_support.h"

using tavtest::Background;

namespace {

tavtest::Result tavpeer(std::vector<std::string> args) {
    args.insert(args.begin(), TAVPEER_PATH);
    return tavtest::run(args);
}

const std::string kThreshold = "[1] threshold UNSIGNED ENABLED RD/WR handler size=4 = ";

TEST(ManualAgent, HandlerTakesTheThresholdAndThePollRaisesTheTrap) {
    Background peer({TAVPEER_PATH, "serve"});
    ASSERT_NE(peer.wait_line("ready queue="), "");
    Background agent({MAN_AGENT_PATH, "-f"});
    std::string pid = std::to_string(agent.pid());
    ASSERT_NE(peer.wait_line("connect pid=" + pid + " name=man_agent"), "") << peer.seen();

    const struct {
        std::string value, reply, shown;
    } sets[] = {
        {"101", "NAK\n", "80"},  // no percentage: refused, the value stays
        {"10", "ACK\n", "10"},
    };
    for (const auto &set : sets) {
        EXPECT_EQ(tavpeer({"set", pid, "loadagent/load", "threshold", set.value}).out, set.reply) << set.value;
        std::string dump = tavpeer({"dump", "loadagent/load"}).out;
        EXPECT_NE(dump.find(kThreshold + set.shown + "\n"), std::string::npos) << set.value << "\n" << dump;
    }

    // The poll alarm's signal makes the poll due now: 42 percent is above 10.
    ASSERT_EQ(kill(agent.pid(), SIGALRM), 0);
    std::string trap = peer.wait_line("trap pid=" + pid);
    EXPECT_NE(trap.find(" id=1001 object=loadagent/load index=[] varbinds=[0,1] "
                        "text=\"Trap-ID=1001\\n\\nload above the threshold\""),
              std::string::npos)
        << trap;
    EXPECT_EQ(agent.stop(), 0);
    EXPECT_NE(peer.wait_line("disconnect pid=" + pid + " name=man_agent"), "") << peer.seen();
}

}  // namespace
