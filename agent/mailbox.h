// The mailbox transport inside the library: the peer queue's key and the
// internal send used by the connection, replies and traps.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>

#include "agent/mail_protocol.h"
#include "agent/signals.h"

namespace tav {

// The peer queue is found by this path and project id.
inline constexpr const char kPeerKeyPath[] = "/opt/tarvos/brisa";
inline constexpr int kPeerKeyProject = 90915;

// A send that finds the queue full waits for room at most this long and then
// fails, so that a queue nobody drains cannot hold the agent.
inline constexpr std::chrono::milliseconds kLongestSendWait{1000};

// Why a send to the peer's queue failed, as far as what comes next depends on it.
enum class SendFault {
    peer_gone,   // the queue was removed or replaced: the peer is not there
    never_fits,  // the message is longer than the system lets any message be
    try_later,   // the queue stayed full, or a request ended the wait
};

// Tells why send_msg to queue failed with error (its errno).
SendFault send_fault(int64_t queue, int error);

// Every receive takes at most this many bytes after mtype.
inline constexpr int kMailMax = MAIL_MAX_BODY;

// One received message: mtype and up to kMailMax bytes.
struct alignas(8) MailBuffer {
    unsigned char bytes[sizeof(int64_t) + kMailMax];
};

// What ends a wait for mail besides mail: a shutdown or reopen request, a due
// poll (when the wait counts it), or any signal since the wait began.
struct WaitStart {
    sig_atomic_t generation = signal_generation;
    bool poll_ends_wait = false;
    bool over() const { return loop_work_pending(poll_ends_wait) || signal_generation != generation; }
};

enum class Received { mail, interrupted, error };

// Waits on queue for one message for this agent (type main_pid) until start
// says the wait is over; a signal that lands just before the kernel's wait
// still ends it. A message too long for the buffer is taken off the queue
// with a warning and the wait goes on. On error, errno tells why; nothing is
// logged.
Received receive_own_mail(int64_t queue, MailBuffer &buffer, long &length, const WaitStart &start);

// The last sequence number handed out; 0 at start.
extern uint64_t msg_seq_id;
// The next sequence number: 1 to 2^31, then 1 again, so that each fits seq_id.
uint64_t next_sequence_number();

// The key of the peer queue, or -1 when the key path does not exist.
key_t peer_key();
// The queue under the key, without making one; -1 when there is none.
int64_t find_peer_queue();
// The peer's side: removes whatever queue stands under the key and makes a
// fresh one (mode 0600, its byte limit raised by 4096 where the kernel lets
// it), saying in the log what failed. The queue, or -1.
int64_t create_peer_queue();
// Removes the queue; false, errno set, when it could not.
bool remove_queue(int64_t queue);

// Fills mtype, dest_mbox, src_mbox (agent_mbox), seq_id and cmd of the header
// at buf (leaving the reserved bytes and the body alone) and sends length bytes
// after mtype on the queue dest_mbox; buf holds 8 + length bytes. A full
// queue is waited on for room at most longest_wait (0: not at all). 0, or -1
// with errno set (EAGAIN: no room in time).
int send_msg(int64_t dest_mbox, uint64_t cmd, void *buf, int length, uint64_t seq_id, int64_t mtype,
             std::chrono::milliseconds longest_wait = kLongestSendWait);

// Sends length bytes after mtype of message, as they are, on queue; a full
// queue is waited on as send_msg does. False with errno set.
bool send_on_queue(int64_t queue, const void *message, size_t length, std::chrono::milliseconds longest_wait);

// Takes the next message of mailbox from the queue peer_mbox: of type 1 when
// mailbox is peer_mbox (the peer reading its own), else of type main_pid, at
// most max_length bytes after mtype (a longer one fails and stays). The
// length taken; 0 when a signal ended the wait or, with nowait, there was
// none; -1 with errno set.
int take_mail(int64_t mailbox, void *buffer, size_t max_length, bool nowait);

}  // namespace tav
