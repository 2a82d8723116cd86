// A small peer daemon for the tests, written from what agents expect of the
// peer: it owns the queue, answers CONNECT, records what agents send it, and
// sends agents commands and collects their replies. It speaks through
// tavpeer's PeerQueue: one thread waits for the peer's mail, another for the
// replies to its requests while a request or reply_within waits for one
// (until then replies stay in the queue, as they would for a slow peer).
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <deque>

#include "child_process.h"
#include "other_user.h"
#include "peer_queue.h"
#include "tavcommon.h"
#include "test_support.h"

namespace tavtest {

struct Mail {
    MailHeader header{};
    std::vector<unsigned char> bytes;          // the whole message, mtype first
    long length = 0;                           // bytes after mtype
    std::string text_at(size_t offset) const;  // zero-terminated text from offset

    Mail() = default;
    explicit Mail(tavpeer::Mail &&mail);
};

// Builds a message of length bytes after mtype (at least 44), zero-filled.
std::vector<unsigned char> make_mail(uint64_t cmd, long length);

class TestPeer {
public:
    enum class Answer { Ack, Nak, Silent };

    // Creates the queue under the peer key (replacing an older one) with mode,
    // as the user creator.
    explicit TestPeer(Answer answer = Answer::Ack, int mode = 0600, uid_t creator = 0);
    ~TestPeer();
    TestPeer(const TestPeer &) = delete;
    TestPeer &operator=(const TestPeer &) = delete;

    int queue();
    void set_answer(Answer answer) { answer_ = answer; }
    // Removes the queue and makes a new one, as a restarting peer does.
    void recreate();

    // Called on the peer's thread for every message of type 1 as it arrives.
    void on_mail(std::function<void(const Mail &)> hook);

    // Every message of type 1 received so far, in order.
    std::vector<Mail> received();
    size_t count(uint64_t cmd);
    // Waits until pred holds for the messages received; false on timeout.
    bool wait_until(const std::function<bool(const std::vector<Mail> &)> &pred, int timeout_ms = 5000);
    bool wait_count(uint64_t cmd, size_t n, int timeout_ms = 5000);
    // Waits until the peer has taken every message of type 1 sent before the
    // call (a marker of its own goes through the queue behind them).
    bool settle(int timeout_ms = 5000);

    // Waits until the agent has made its connect_count-th CONNECT and answers
    // mail. A PING sent while it still waits for the CONNECT answer is thrown
    // away, so PINGs are sent until one is answered.
    bool wait_connected(pid_t agent, size_t connect_count = 1);

    // Sends message (cmd, seq_id and the addresses are filled here) to the
    // agent pid and waits for the reply with the same seq_id; false on timeout.
    bool request(pid_t agent, std::vector<unsigned char> message, Mail &reply, int timeout_ms = 3000);
    // Sends without waiting; returns the seq_id used.
    uint32_t send(pid_t agent, std::vector<unsigned char> message);
    // Whether any reply arrives within timeout_ms.
    bool reply_within(Mail &reply, int timeout_ms);

    // The type of replies to this peer's requests (its src_mbox): above any pid.
    static constexpr int64_t kReplyType = 0x7fff0000;

private:
    // Takes messages of type from the queue until the peer stops, following
    // the queue when it is made anew.
    void take(int64_t type, const std::function<void(tavpeer::Mail &)> &handle);
    void serve(tavpeer::Mail &mail);
    // Waits for the first reply that match accepts; earlier ones are dropped.
    bool wait_reply(const std::function<bool(const Mail &)> &match, Mail &reply, int timeout_ms);

    std::atomic<Answer> answer_;
    std::atomic<uint32_t> next_seq_{1000};
    std::mutex mutex_;
    std::condition_variable changed_;
    int queue_ = -1;
    bool stop_ = false;
    int reply_waits_ = 0;  // requests waiting: only then are replies taken
    std::vector<Mail> received_;
    std::deque<Mail> replies_;
    uint64_t settled_ = 0, markers_sent_ = 0;
    std::function<void(const Mail &)> hook_;
    std::thread server_, reply_taker_;
};

// An agent process started from one of the test agent programs, killed and
// reaped at the end of the scope when it still runs.
struct AgentRun {
    std::shared_ptr<const ProgramCopy> copy;  // what runs as another user (other_user.h)
    std::string output;                       // file receiving its stdout and stderr
    Child process;
    pid_t pid() const { return process.pid(); }
};

// Starts program (a file next to the test executable) with argv (argv[0] as
// given) and extra environment entries, as the user uid (from a copy that
// user can reach when uid is not 0); stdout and stderr go to output.
AgentRun start_agent(const std::string &program, const std::vector<std::string> &argv,
                     const std::vector<std::string> &env = {}, const std::string &output = "/tmp/agent.out",
                     uid_t uid = 0);
// Waits for the child to end: its exit status, 128 + signal, or -1 on timeout
// (the child is then killed).
inline int wait_agent(pid_t pid, int timeout_ms = 5000) { return wait_child(pid, timeout_ms); }

}  // namespace tavtest
