// The loop of `tavpeer serve`, with and without --agentx: a receiver thread
// takes the peer's mail (mail_pump.h) and the loop, which waits on
// descriptors only, hands each message on, with its trap decoded once when it
// is trap mail. When told to stop, it closes the queue to senders and hands
// on everything left in it for the peer; removing the queue is the caller's.
//
// The AgentX subagent (agentx/agentx_serve.h) is an optional part of the
// loop: it waits in Net-SNMP's select instead of the plain poll, hears every
// message first (its own pings' answers go no further) and gets each trap.
#pragma once

#include <atomic>
#include <functional>

#include "mail_pump.h"
#include "peer_queue.h"
#include "trap_decode.h"

namespace tavpeer {

class ServePart {
public:
    virtual ~ServePart() = default;
    // Sets the part up, before the receiver thread runs.
    virtual bool start(const PeerQueue &queue, MailPump &pump) = 0;
    // Waits until wake_fd or stop_fd is readable, serving the part's own
    // events meanwhile, and at most a short while.
    virtual void wait(int wake_fd, int stop_fd) = 0;
    // False for mail that is the part's own: it is not handed on.
    virtual bool hears(const Mail &mail) = 0;
    // Trap mail that was taken whole and decoded.
    virtual void on_trap(const DecodedTrap &trap) = 0;
    // Everything has been handed on; the queue is still there.
    virtual void stop() = 0;
};

enum class ServeEnd { stopped, queue_removed, receive_failed, receiver_not_started, part_not_started };

struct ServeResult {
    ServeEnd end = ServeEnd::stopped;
    int error = 0;  // errno, for receive_failed and receiver_not_started
};

// Gets each message of the peer's mailbox the loop hands on (it may keep the
// bytes), and for trap mail that was not cut, the trap as it was decoded.
using MailTaker = std::function<void(Mail &mail, const TrapResult *trap)>;

// Runs until stop is set (from a signal handler, on whichever thread takes
// the signal: the flag is lock-free) or the receiver ends; a byte written to
// stop_fd (when given) makes the loop see stop at once. part may be null.
ServeResult serve_loop(const PeerQueue &queue, const MailTaker &take, const std::atomic<int> &stop, int stop_fd,
                       ServePart *part);

}  // namespace tavpeer
