// The peer's mailbox (type 1 on the agents' queue) read by a thread of its
// own, so that the thread that runs Net-SNMP's select loop never blocks in
// msgrcv, which cannot be select()ed.
//
// The receiver thread takes every type-1 message. Replies (ACK/NAK) that a
// SET exchange waits for go to that exchange; everything else is kept for
// take(), and a byte written to a pipe makes wake_fd() readable, which the
// select loop watches. Only the main thread calls the other members.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "peer_queue.h"
#include "set_exchange.h"
#include "util/raii.h"

namespace tavpeer::agentx {

// At most this many messages are taken from an agent's mailbox to find an
// unanswered request, so that mail coming in as fast cannot keep the peer.
constexpr std::size_t kMaxTakenBack = 1024;

class MailPump {
public:
    explicit MailPump(int queue_id);
    ~MailPump();
    MailPump(const MailPump &) = delete;
    MailPump &operator=(const MailPump &) = delete;

    bool start();
    // Ends the receiver; also happens by itself when the queue is removed.
    void stop();

    int wake_fd() const { return wake_read_.get(); }
    // The messages received since the last call (each the queue buffer:
    // mtype and the length bytes after it; one that was cut to kMaxReceive
    // comes with one byte more); empties the wake pipe.
    std::vector<std::vector<unsigned char>> take();
    // True once the receiver has ended (queue removed or a receive failed).
    bool ended();

    // Sends MAIL_SET to the agent and waits for its reply.
    SetOutcome exchange_set(const SetCall &call);

private:
    void receive_loop();
    // Takes the unanswered request seq out of mailbox, putting back the rest.
    void take_back(int64_t mailbox, uint32_t seq);

    int queue_;
    tav::UniqueFd wake_read_, wake_write_;
    std::thread receiver_;
    std::mutex mutex_;
    std::condition_variable reply_arrived_;
    std::deque<std::vector<unsigned char>> inbox_;
    std::optional<uint32_t> awaited_seq_;
    std::optional<uint64_t> reply_;
    bool ended_ = false, stopping_ = false;
    uint32_t next_seq_ = 0;
};

}  // namespace tavpeer::agentx
