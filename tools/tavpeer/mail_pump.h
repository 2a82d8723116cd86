// The peer's mailbox (type 1 on the agents' queue) read by a thread of its
// own, so that the peer's loop (Net-SNMP's select loop with --agentx, a poll
// without) never blocks in msgrcv, which cannot be select()ed.
//
// The receiver thread takes every type-1 message through PeerQueue::receive,
// which cuts one longer than kMaxReceive and marks it. Replies (ACK/NAK) that a
// SET exchange waits for go to that exchange; everything else is kept for
// take(), and a byte written to a pipe makes wake_fd() readable, which the
// loop watches. Only the main thread calls the other members.
//
// A stopping peer first closes its queue to senders, then lets the receiver
// take everything left for it, so that nothing an agent managed to send is
// removed with the queue; agents whose sends the closed queue holds up see
// the queue gone and keep their traps for the next peer.
#pragma once

#include <atomic>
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

namespace tavpeer {

class MailPump {
public:
    explicit MailPump(int queue_id);
    ~MailPump();
    MailPump(const MailPump &) = delete;
    MailPump &operator=(const MailPump &) = delete;

    bool start();
    // Ends the receiver; also happens by itself when the queue is removed.
    void stop();
    // Ends the receiver once it has taken every message left for the peer,
    // with the queue closed to senders first (its byte limit set to 0): no
    // message can come in between the last take and the queue's removal.
    // take() then gives what is left. False when the queue could not be
    // closed (what it then still takes in is taken too, until it is empty).
    bool close_and_drain();

    int wake_fd() const { return wake_read_.get(); }
    // The messages received since the last call; empties the wake pipe, when
    // the receiver has written to it since the last call (a read spared at
    // every turn of a loop that mostly wakes for other things).
    std::vector<Mail> take();
    // True once the receiver has ended (queue removed or a receive failed);
    // how the receive that ended it came back (removed or failed, with its
    // errno; empty when stopped or drained).
    bool ended();
    ReceiveStatus end_status();
    int end_error();

    // Sends MAIL_SET to the agent and waits for its reply; one that got
    // none is taken back off the queue (PeerQueue::take_back).
    SetOutcome exchange_set(const SetCall &call);

private:
    void receive_loop();
    // Ends the receiver, after taking what is left when draining.
    void end_receiver(bool draining);

    // One byte into the pipe, then woken_ set: a take() that finds it set
    // empties the pipe of every byte written before it was set.
    void wake();

    int queue_;
    tav::UniqueFd wake_read_, wake_write_;
    std::atomic<bool> woken_{false};
    std::thread receiver_;
    std::mutex mutex_;
    std::condition_variable reply_arrived_, receiver_ended_;
    std::deque<Mail> inbox_;
    std::optional<uint32_t> awaited_seq_;
    std::optional<uint64_t> reply_;
    enum class Run { on, draining, stopping } run_ = Run::on;
    bool ended_ = false;
    ReceiveStatus end_status_ = ReceiveStatus::empty;
    int end_error_ = 0;
    uint32_t next_seq_ = 0;
};

}  // namespace tavpeer
