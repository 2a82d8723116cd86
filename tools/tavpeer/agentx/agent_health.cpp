/*
 * Decides from a few time stamps per mailbox whether an agent can be expected to answer. What is
 * heard from an agent, or missed, sets or clears unanswered_since, the mark of an unresponsive
 * agent. may_ask, answering and tick first consult the process state through looked_at, which may
 * erase the record; the first two then call unresponsive, which may itself set or clear the mark.
 * Pings leave through probe, and probe_sent stands for the one still awaiting its answer. Nothing
 * here locks, so the calls must not overlap.
 */
#include "agent_health.h"

#include <sys/stat.h>

#include <ctime>
#include <fstream>
#include <iterator>

#include "agent/mailbox_numbers.h"
#include "peer_queue.h"

namespace tavpeer::agentx {

ProcessState process_state(int64_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // "pid (name) S ...": the name may hold blanks and parentheses.
    std::size_t close = text.rfind(')');
    // In "7 (a b) T 1" the last parenthesis is at index 6 and the state letter at 8. An unreadable
    // file gives empty text and no parenthesis; the owner check then decides between running and
    // gone.
    if (close == std::string::npos || close + 2 >= text.size())
        return mailbox_owner_exists(pid) ? ProcessState::running : ProcessState::gone;
    switch (text[close + 2]) {
        // A zombie keeps its /proc entry until its parent reaps it, so the entry's existence alone
        // would not show that the process has ended.
        case 'Z':
        case 'X':
            return ProcessState::gone;
        case 'T':
        case 't':
            return ProcessState::stopped;
        default:
            return ProcessState::running;
    }
}

std::optional<std::chrono::nanoseconds> age_since(const timespec &written) {
    timespec now{};
    // File times are wall-clock times, so the steady clock used for the other stamps cannot be
    // compared with them.
    if (clock_gettime(CLOCK_REALTIME, &now) != 0) return std::nullopt;
    // The nanosecond part may be negative and the sum evens it out: from 10.9 s to 12.1 s is 2 s
    // minus 800 ms, or 1.2 s.
    auto age =
        std::chrono::seconds(now.tv_sec - written.tv_sec) + std::chrono::nanoseconds(now.tv_nsec - written.tv_nsec);
    // A file stamped in the future, as after the clock was set back, counts as written just now.
    return std::max(std::chrono::nanoseconds(age), std::chrono::nanoseconds(0));
}

std::optional<std::chrono::nanoseconds> file_age(const std::string &path) {
    struct stat status {};
    if (lstat(path.c_str(), &status) != 0) return std::nullopt;
    return age_since(status.st_mtim);
}

bool AgentHealth::knows(int64_t agent) const { return tav::is_agent_mailbox(agent) && agents_.count(agent) != 0; }

// Leaves probe_sent alone, because not every sign of life answers the ping that is out; the
// callers settle that.
void AgentHealth::answered(Agent &state, Clock::time_point now) {
    state.last_answer = now;
    state.unanswered_since.reset();
}

void AgentHealth::connected(int64_t agent) {
    // Checked before record(), which would otherwise create an entry for any number passed in.
    if (!tav::is_agent_mailbox(agent)) return;
    Agent &state = record(agent);
    state.connected = true;
    answered(state, hooks_.now());
    // A ping it took while it waited for our answer to CONNECT is gone
    // unanswered; one still in its mailbox gets an answer that counts too.
    state.probe_sent.reset();
}

void AgentHealth::disconnected(int64_t agent) {
    auto at = agents_.find(agent);
    if (at != agents_.end()) at->second.connected = false;
}

bool AgentHealth::replied(int64_t agent, uint32_t seq) {
    if (!tav::is_agent_mailbox(agent)) return is_probe(seq);
    Agent &state = record(agent);
    answered(state, hooks_.now());
    // Only the answer to the latest ping ends the wait for it. A late answer to an earlier one
    // still counts as a sign of life, and is still reported as a ping's by its high bit.
    if (state.probe_sent && seq == state.probe_seq) state.probe_sent.reset();
    return is_probe(seq);
}

void AgentHealth::left_unanswered(int64_t agent) {
    if (!tav::is_agent_mailbox(agent)) return;
    Agent &state = record(agent);
    // Keeps the first miss: later ones must not move the moment that a rewrite of the file is
    // measured against.
    if (!state.unanswered_since) state.unanswered_since = hooks_.now();
}

bool AgentHealth::unresponsive(Agent &state, Age file_age, Clock::time_point now) {
    // The mark is set to when the answer was due, not to when this was noticed: with a limit of
    // 800 ms, a ping sent at 10.0 s and checked at 12.0 s gives 10.8 s.
    if (!state.unanswered_since && state.probe_sent && now - *state.probe_sent > answer_limit_)
        state.unanswered_since = *state.probe_sent + answer_limit_;
    if (!state.unanswered_since) return false;
    // Two durations are compared because the clocks differ. If the mark is 5 s old, a file aged 3
    // s was written after it and clears it, while one aged 6 s does not. Without a file age the
    // mark stays.
    if (file_age && *file_age < now - *state.unanswered_since) {
        // Written since: it runs its loop again, and answers the ping it has.
        state.unanswered_since.reset();
        // Left in place, the same overdue ping would set the mark again on the next call.
        state.probe_sent.reset();
        return false;
    }
    return true;
}

bool AgentHealth::looked_at(int64_t agent, Agent &state, Clock::time_point now) {
    switch (hooks_.state ? hooks_.state(agent) : ProcessState::running) {
        case ProcessState::gone:
            // This destroys the record that state refers to, so after a false result callers must
            // not touch state again.
            forget(agents_.find(agent));
            return false;
        case ProcessState::stopped:
            // It cannot answer before it is continued: no need to wait for it.
            if (!state.unanswered_since) state.unanswered_since = now;
            return true;
        case ProcessState::running:
            return true;
    }
    return true;
}

bool AgentHealth::may_ask(int64_t agent, Age file_age) {
    if (!tav::is_agent_mailbox(agent)) return false;
    const Clock::time_point now = hooks_.now();
    // Creates a record for an agent not heard of before. It has no mark and no ping out, so unless
    // its process is gone or stopped, the first SET is let through.
    Agent &state = record(agent);
    if (!looked_at(agent, state, now)) return false;
    if (!unresponsive(state, file_age, now)) return true;
    // The ping does not change this call's result: the SET is refused until something clears the
    // mark.
    if (!state.last_probe || now - *state.last_probe >= kProbeInterval) probe(agent, state, now);
    return false;
}

bool AgentHealth::answering(int64_t agent, Age file_age) {
    // Looks up without creating, so that asking about a mailbox does not start a record for it.
    auto known = agents_.find(agent);
    if (!tav::is_agent_mailbox(agent) || known == agents_.end()) return false;
    const Clock::time_point now = hooks_.now();
    Agent &state = known->second;
    if (!looked_at(agent, state, now)) return false;
    return state.connected && !unresponsive(state, file_age, now) && state.last_answer &&
           now - *state.last_answer <= kAnswerWindow;
}

void AgentHealth::tick() {
    const Clock::time_point now = hooks_.now();
    if (last_tick_ && now - *last_tick_ < std::chrono::seconds(1)) return;
    last_tick_ = now;
    for (auto at = agents_.begin(); at != agents_.end();) {
        // Taken before looked_at or forget can erase the current entry; erasing from a map leaves
        // iterators to other entries valid.
        auto next = std::next(at);
        Agent &state = at->second;
        if (!looked_at(at->first, state, now)) {
            at = next;
            continue;
        }
        if (!state.connected && !state.unanswered_since && !state.probe_sent) {
            // Both stamps must be 10 s old. If the last answer came at 0 s and a ping went out at
            // 10 s, the answer is still too old at 11 s, but the recent ping holds back another
            // until 20 s.
            forget(at);  // nothing to watch: made again when heard of
        } else if (state.connected && (!state.last_answer || now - *state.last_answer >= kQuietPing) &&
                   (!state.last_probe || now - *state.last_probe >= kQuietPing)) {
            probe(at->first, state, now);
        }
        at = next;
    }
}

void AgentHealth::probe(int64_t agent, Agent &state, Clock::time_point now) {
    // Noted before the send, so a ping that could not be sent is also spaced out and not retried
    // on every call.
    state.last_probe = now;
    if (!hooks_.send_ping) return;
    if (state.probe_sent && hooks_.take_back) hooks_.take_back(agent, state.probe_seq);
    state.probe_sent.reset();
    // The counter stays within the low 31 bits: after 0x7fffffff it wraps to 0, and the number
    // sent still has the high bit set.
    next_probe_ = (next_probe_ + 1) & ~kProbeSeqBit;
    const uint32_t seq = kProbeSeqBit | next_probe_;
    // probe_sent stays empty after a failed send, so the agent is not held to a ping it never got.
    if (!hooks_.send_ping(agent, seq)) return;
    state.probe_seq = seq;
    state.probe_sent = now;
}

// Accepts end(), so a failed find can be passed straight in. The ping is taken back before the
// erase because its sequence number is kept in the record.
void AgentHealth::forget(std::map<int64_t, Agent>::iterator at) {
    if (at == agents_.end()) return;
    // A gone agent never takes its mail: our ping would stay in the queue.
    if (at->second.probe_sent && hooks_.take_back) hooks_.take_back(at->first, at->second.probe_seq);
    agents_.erase(at);
}

}  // namespace tavpeer::agentx
