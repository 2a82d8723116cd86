// Whether the agents answer the peer: one record per agent (its mailbox, the
// process id), fed with what the peer hears from it and asked by the registry
// table, for its SETs and for its health column.
//
// An agent is unresponsive from the moment it leaves a request unanswered (a
// SET past its time-out, a ping older than that) or is seen stopped by a
// signal, until it answers again: a reply, a CONNECT, or its registry file
// written after that moment. A SET for an unresponsive agent is refused at
// once, so that a hung agent holds no request of snmpd's for the SET's wait;
// such a SET sends the agent a ping instead, at most once a second, so that
// it is heard of as soon as it runs again. The peer's loop pings a connected
// agent that has been quiet for 10 s, no more often, and an agent is
// answering while it is connected, not unresponsive, and has answered within
// the last 30 s. At most one ping per agent waits in the queue: an older one
// is taken back before the next is sent.
//
// Plain values only, no mail layout (see subagent.h); every member is called
// from the subagent's thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace tavpeer::agentx {

enum class ProcessState { gone, stopped, running };

// What /proc says of pid: gone (none, or a zombie), stopped (by a signal or a
// tracer), or running (any other state, also when /proc cannot tell).
ProcessState process_state(int64_t pid);

// How long ago path was last written (its modification time against the
// real-time clock; never negative); nothing when it cannot be looked at.
std::optional<std::chrono::nanoseconds> file_age(const std::string &path);
// The same for a modification time already looked at.
std::optional<std::chrono::nanoseconds> age_since(const timespec &written);

class AgentHealth {
public:
    using Clock = std::chrono::steady_clock;
    using Age = std::optional<std::chrono::nanoseconds>;

    static constexpr std::chrono::seconds kAnswerWindow{30};
    static constexpr std::chrono::seconds kQuietPing{10};
    static constexpr std::chrono::seconds kProbeInterval{1};
    // Pings carry sequence numbers with the high bit set, which the SET
    // exchange (1 to 0x7fffffff) never uses.
    static constexpr uint32_t kProbeSeqBit = 0x80000000u;
    static bool is_probe(uint32_t seq) { return (seq & kProbeSeqBit) != 0; }

    struct Hooks {
        // Sends MAIL_PING to agent without waiting for room; false when not sent.
        std::function<bool(int64_t agent, uint32_t seq)> send_ping;
        // Takes that ping out of the agent's mailbox again, if it is still there.
        std::function<void(int64_t agent, uint32_t seq)> take_back;
        std::function<ProcessState(int64_t agent)> state = process_state;
        std::function<Clock::time_point()> now = Clock::now;
    };

    AgentHealth() = default;  // sends nothing
    explicit AgentHealth(Hooks hooks) : hooks_(std::move(hooks)) {}

    // How long a request may wait for its answer: the SET time-out.
    void set_answer_limit(std::chrono::milliseconds limit) { answer_limit_ = limit; }

    void connected(int64_t agent);
    void disconnected(int64_t agent);
    // An ACK or NAK from agent with seq: true when it answered one of our pings.
    bool replied(int64_t agent, uint32_t seq);
    // A SET that agent did not answer in time.
    void left_unanswered(int64_t agent);

    // Whether a SET may be sent to agent, whose registry file was written
    // file_age ago; false: refuse it (the process is gone, or the agent is
    // unresponsive and may be pinged now).
    bool may_ask(int64_t agent, Age file_age);
    // The health column: alive, connected, not unresponsive, answered lately.
    bool answering(int64_t agent, Age file_age);
    // Whether the record knows agent at all: answering() is false for one
    // it does not, whatever the age of its file.
    bool knows(int64_t agent) const;
    // From the peer's loop: pings the quiet, forgets the gone (at most once a second).
    void tick();

    std::size_t tracked() const { return agents_.size(); }

private:
    struct Agent {
        bool connected = false;
        std::optional<Clock::time_point> last_answer, unanswered_since, last_probe, probe_sent;
        uint32_t probe_seq = 0;
    };

    // The agent's record, made by what is heard from it or asked of it.
    Agent &record(int64_t agent) { return agents_[agent]; }
    // Whether agent (running) is unresponsive now; a rewrite of its file after
    // the moment it left a request unanswered ends that.
    bool unresponsive(Agent &state, Age file_age, Clock::time_point now);
    // What the process state says: false when gone (its record forgotten).
    bool looked_at(int64_t agent, Agent &state, Clock::time_point now);
    void probe(int64_t agent, Agent &state, Clock::time_point now);
    void forget(std::map<int64_t, Agent>::iterator at);
    static void answered(Agent &state, Clock::time_point now);

    Hooks hooks_;
    std::chrono::milliseconds answer_limit_{800};
    std::map<int64_t, Agent> agents_;
    uint32_t next_probe_ = 0;
    std::optional<Clock::time_point> last_tick_;
};

}  // namespace tavpeer::agentx
