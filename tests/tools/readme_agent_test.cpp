// The README's example agent, run as the README runs it against tavpeer
// serve: its object shows what the agent holds (the threshold's first 80
// too), a SET of the threshold shows in the dump, and its handler refuses a
// value that is no percentage.
#include <gtest/gtest.h>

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

TEST(ReadmeAgent, RegistryShowsWhatTheAgentHoldsAndTakesASet) {
    Background peer({TAVPEER_PATH, "serve"});
    ASSERT_NE(peer.wait_line("ready queue="), "");
    Background agent({README_AGENT_PATH, "-f"});
    std::string pid = std::to_string(agent.pid());
    ASSERT_NE(peer.wait_line("connect pid=" + pid + " name=readme_agent"), "") << peer.seen();

    std::string dump = tavpeer({"dump", "loadagent/load"}).out;
    EXPECT_NE(dump.find(kThreshold + "80\n"), std::string::npos) << dump;
    const struct {
        std::string value, reply, shown;
    } sets[] = {
        {"10", "ACK\n", "10"}, {"101", "NAK\n", "10"},  // refused by the handler: no percentage
    };
    for (const auto &set : sets) {
        EXPECT_EQ(tavpeer({"set", pid, "loadagent/load", "threshold", set.value}).out, set.reply) << set.value;
        dump = tavpeer({"dump", "loadagent/load"}).out;
        EXPECT_NE(dump.find(kThreshold + set.shown + "\n"), std::string::npos) << set.value << "\n" << dump;
    }
    EXPECT_EQ(agent.stop(), 0);
    EXPECT_NE(peer.wait_line("disconnect pid=" + pid + " name=readme_agent"), "") << peer.seen();
}

}  // namespace
