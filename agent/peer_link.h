// The agent's connection with the peer daemon, as one state machine:
//
//   absent      no peer known; the poll loop tries to connect, under a back-off
//   connecting  CONNECT sent on the peer's queue, waiting for its answer
//   connected   the peer answered ACK; the loop waits for its mail
//   paused      the connection was dropped; the loop waits for a signal that
//               comes after the pause began, then the link is absent again
//
// The link owns the traps kept for the peer and sends them on its way into
// connected, after each poll and before a new trap. peer_mbox mirrors the
// link: the queue while connecting or connected, -1 otherwise.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

#include "agent/mailbox.h"
#include "agent/pending_traps.h"

namespace tav {

// After MAIL_PEER_STOP or a dropped connection the agent waits this long, or
// for a signal that comes after it, before it looks for the peer again.
inline constexpr uint64_t kPeerPauseSeconds = 30;

enum class LinkState { absent, connecting, connected, paused };

// What became of a trap offered to the peer.
enum class Offer {
    sent,      // on the peer's queue
    kept,      // kept for a later flush: the queue had no room, or older traps wait
    no_peer,   // not connected (or the queue turned out gone): mail it, keep it
    too_long,  // longer than the system lets any message be
    not_kept,  // memory ran out while keeping it
};

class PeerLink {
public:
    LinkState state() const { return state_; }
    bool connected() const { return state_ == LinkState::connected; }
    // The peer's queue while connecting or connected, else -1.
    int64_t queue() const { return queue_; }

    // absent: counts a call of the back-off; when an attempt is due, finds and
    // checks the peer's queue, sends CONNECT and waits for the answer. ACK
    // makes the link connected, anything else leaves it absent. 0 when
    // connected.
    int try_connect();
    // The attempt itself, from absent, on the queue found under the key:
    // checks that the queue may be trusted, then sends CONNECT and waits for
    // the answer. 0 when connected.
    int attempt(int64_t queue);
    // The event of an accepted CONNECT on queue: connected, with the back-off
    // started afresh, and the kept traps sent.
    void connected_to(int64_t queue);
    // connected: waits for one mail, or a signal, and acts on it; a mail that
    // asks for it (MAIL_PEER_STOP, MAIL_DROP, an unknown command) or a failed
    // receive drops the connection.
    void serve_mail();
    // A send found the queue removed or replaced: connected becomes paused.
    // (A receive that fails, in serve_mail, drops the connection the same way.)
    void queue_gone();
    // paused: waits until a signal that comes after the pause began, or a
    // shutdown or reopen request (a due poll waits with it); then absent.
    void sit_out_pause();
    // paused becomes absent at once.
    void end_pause();
    // Shutdown: the kept traps the queue takes without waiting, then
    // DISCONNECT when there is a queue, and the agent's own mail taken.
    void shut_down();

    // The bounded wait for room is renewed at the start of every poll and
    // spent by the first send that runs out of time; until the next poll,
    // sends try once without waiting.
    void poll_begins() { wait_spent_ = false; }
    // After the poll: the kept traps go, if the peer is there.
    void poll_done();

    // A trap for the peer (8 + length bytes, its cmd set): sent when nothing
    // older waits and the queue takes it, else kept in order.
    Offer offer(void *message, uint32_t length);
    // Keeps a trap for the peer; false when memory ran out.
    bool keep(const void *message, uint32_t length) { return pending_.keep(message, length); }
    size_t kept() const { return pending_.size(); }
    // Sends the kept traps in order; stops at the first the queue does not take.
    void flush();

private:
    enum class Sent { yes, gone, never_fits, no_room };
    void enter(LinkState state, int64_t queue);
    // "Drop the connection, then pause": the one way out of connected.
    void drop_and_pause();
    bool handshake();
    Sent send(void *message, uint32_t length);
    std::chrono::milliseconds send_wait() const;
    void say_kept() const;

    LinkState state_ = LinkState::absent;
    int64_t queue_ = -1;
    uint64_t connect_calls_ = 0;
    uint64_t connect_backoff_ = 0;
    bool wait_spent_ = false;
    PendingTraps pending_;
};

// The process's one link.
PeerLink &peer_link();

}  // namespace tav
