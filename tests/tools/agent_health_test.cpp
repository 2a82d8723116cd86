// The agents' health record on its own, with a clock and processes of the
// test's making: when an agent counts as answering, when its SETs are
// refused, and which pings the peer sends and takes back.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "agent_health.h"

namespace {

using namespace std::chrono_literals;
using tavpeer::agentx::AgentHealth;
using tavpeer::agentx::ProcessState;

constexpr int64_t kAgent = 4321;

// Replaces everything the health record would ask of the outside: its hooks write pings sent and
// taken back into vectors, and read the process state and the time from members that a test sets.
// Time stands still unless a test moves now_, so limits can be checked to the millisecond.
class AgentHealthTest : public ::testing::Test {
protected:
    AgentHealthTest() {
        AgentHealth::Hooks hooks;
        hooks.send_ping = [this](int64_t agent, uint32_t seq) {
            sent_.emplace_back(agent, seq);
            return true;
        };
        hooks.take_back = [this](int64_t agent, uint32_t seq) { taken_back_.emplace_back(agent, seq); };
        hooks.state = [this](int64_t) { return state_; };
        hooks.now = [this] { return now_; };
        health_ = AgentHealth(std::move(hooks));
    }

    // 0 stands for no ping sent so far.
    uint32_t last_ping() const { return sent_.empty() ? 0 : sent_.back().second; }

    AgentHealth health_;
    AgentHealth::Clock::time_point now_{1000s};
    ProcessState state_ = ProcessState::running;
    std::vector<std::pair<int64_t, uint32_t>> sent_, taken_back_;
};

TEST_F(AgentHealthTest, AnsweringFollowsAnswersAndQuietAgentsArePingedEveryTenSeconds) {
    EXPECT_FALSE(health_.answering(kAgent, std::nullopt)) << "never heard of";
    health_.connected(kAgent);
    EXPECT_TRUE(health_.answering(kAgent, std::nullopt));
    now_ += 9s;
    health_.tick();
    EXPECT_TRUE(sent_.empty());
    now_ += 1s;
    health_.tick();
    ASSERT_EQ(sent_.size(), 1u);
    EXPECT_TRUE(AgentHealth::is_probe(last_ping()));
    // The ping left at 1010 s on the test's clock. At 1010.5 s the agent still counts as
    // answering; at 1011 s, a full second without a reply, it no longer does.
    now_ += 500ms;
    EXPECT_TRUE(health_.answering(kAgent, std::nullopt)) << "the ping may still be answered in time";
    now_ += 500ms;
    EXPECT_FALSE(health_.answering(kAgent, std::nullopt)) << "a ping left unanswered";
    health_.tick();
    EXPECT_EQ(sent_.size(), 1u) << "no second ping within 10 s";
    EXPECT_TRUE(health_.replied(kAgent, last_ping())) << "our own ping's answer";
    EXPECT_TRUE(health_.answering(kAgent, std::nullopt));
    // The return value tells whose answer it was: true for the record's own ping, false for a
    // reply that must go on to whoever sent the request.
    EXPECT_FALSE(health_.replied(kAgent, 17)) << "a SET's answer is someone else's";

    // Without the loop's pings, answers older than 30 s no longer count.
    now_ += 30s;
    // The last reply came at 1011 s, so this is 1041 s: an age of exactly 30 s still counts, and
    // one millisecond more does not.
    EXPECT_TRUE(health_.answering(kAgent, std::nullopt));
    now_ += 1ms;
    EXPECT_FALSE(health_.answering(kAgent, std::nullopt));
    health_.disconnected(kAgent);
    // A reply that arrives after the disconnect does not make the agent connected again.
    health_.replied(kAgent, 18);
    EXPECT_FALSE(health_.answering(kAgent, std::nullopt)) << "not connected";
}

TEST_F(AgentHealthTest, UnansweredAgentIsRefusedAndPingedAtMostOnceASecondUntilItAnswers) {
    // An agent never heard of may be asked, although answering says false for it: only a known
    // failure blocks SETs.
    EXPECT_TRUE(health_.may_ask(kAgent, std::nullopt));
    health_.left_unanswered(kAgent);
    EXPECT_FALSE(health_.may_ask(kAgent, std::nullopt));
    ASSERT_EQ(sent_.size(), 1u);
    const uint32_t first = last_ping();
    now_ += 999ms;
    EXPECT_FALSE(health_.may_ask(kAgent, std::nullopt));
    EXPECT_EQ(sent_.size(), 1u);
    now_ += 1ms;
    EXPECT_FALSE(health_.may_ask(kAgent, std::nullopt));
    ASSERT_EQ(sent_.size(), 2u) << "the next ping, a second later";
    EXPECT_EQ(taken_back_, (std::vector<std::pair<int64_t, uint32_t>>{{kAgent, first}})) << "one ping in the queue";
    EXPECT_NE(last_ping(), first);

    // Its file: written before it was marked, then after.
    EXPECT_FALSE(health_.may_ask(kAgent, 2s));
    // The second argument is the file's age. The agent was marked at 1000 s and it is now 1001 s:
    // an age of 2 s means written at 999 s, before the mark, while 500 ms means 1000.5 s, a sign
    // of life since.
    EXPECT_TRUE(health_.may_ask(kAgent, 500ms));

    // Each way back: a reply, a CONNECT.
    for (bool by_reply : {true, false}) {
        health_.left_unanswered(kAgent);
        EXPECT_FALSE(health_.may_ask(kAgent, std::nullopt));
        // The reply carries 5, not the number of the last ping: a reply to something else lifts
        // the refusal too.
        if (by_reply)
            health_.replied(kAgent, 5);
        else
            health_.connected(kAgent);
        EXPECT_TRUE(health_.may_ask(kAgent, std::nullopt)) << by_reply;
    }
}

TEST_F(AgentHealthTest, StoppedAgentIsRefusedAtOnceAndGoneAgentForgotten) {
    health_.connected(kAgent);
    state_ = ProcessState::stopped;
    EXPECT_FALSE(health_.answering(kAgent, std::nullopt));
    EXPECT_FALSE(health_.may_ask(kAgent, std::nullopt));
    ASSERT_EQ(sent_.size(), 1u) << "a ping waits for it";
    // Running again is not enough: the refusal made while it was stopped holds until a reply
    // comes.
    state_ = ProcessState::running;
    EXPECT_FALSE(health_.may_ask(kAgent, std::nullopt)) << "continued, not heard of yet";
    health_.replied(kAgent, last_ping());
    EXPECT_TRUE(health_.may_ask(kAgent, std::nullopt));
    EXPECT_TRUE(health_.answering(kAgent, std::nullopt));

    health_.left_unanswered(kAgent);
    // A second later the limit of one ping a second allows a new one, which is then outstanding
    // when the process goes away.
    now_ += 1s;
    health_.may_ask(kAgent, std::nullopt);
    const uint32_t waiting = last_ping();
    state_ = ProcessState::gone;
    EXPECT_FALSE(health_.may_ask(kAgent, std::nullopt));
    // Finding the process gone drops its whole record, not just its ping, so dead agents do not
    // pile up.
    EXPECT_EQ(health_.tracked(), 0u);
    ASSERT_FALSE(taken_back_.empty());
    EXPECT_EQ(taken_back_.back(), std::make_pair(kAgent, waiting)) << "a gone agent's ping stays in no queue";

    // Mailboxes that name no agent are never asked nor recorded.
    for (int64_t mailbox : {int64_t{-1}, int64_t{0}, int64_t{1}, int64_t{1} << 40}) {
        health_.connected(mailbox);
        EXPECT_FALSE(health_.may_ask(mailbox, std::nullopt)) << mailbox;
    }
    EXPECT_EQ(health_.tracked(), 0u);
}

}  // namespace
