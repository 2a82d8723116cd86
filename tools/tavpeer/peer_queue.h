// The peer's side of the mail queue: taking its own mail, sending commands and
// replies, and building the fixed messages of the mail protocol.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "agent/mail_protocol.h"
#include "tavcommon.h"

namespace tavpeer {

// The peer's own mailbox: the message type of mail meant for it.
constexpr int64_t kPeerMailbox = tav::kPeerMailType;

// The peer takes messages of any length up to this many bytes after mtype;
// a longer one is cut to it (and marked) instead of blocking the mailbox.
constexpr std::size_t kMaxReceive = 65536;

// One message as it lies in a queue buffer: bytes[0..8) hold mtype, and the
// queue's length counts the bytes after it.
struct Mail {
    std::vector<unsigned char> bytes;
    bool truncated = false;

    std::size_t length() const { return bytes.size() < 8 ? 0 : bytes.size() - 8; }
    // The header, with zeros for any part the message did not carry.
    MailHeader header() const;
    void set_header(const MailHeader &header);
};

enum class ReceiveStatus { received, interrupted, empty, removed, failed };

// At most this many messages are taken from an agent's mailbox to find an
// unanswered request, so that mail coming in as fast cannot keep the taker.
constexpr std::size_t kMaxTakenBack = 1024;

// What taking a request back found.
struct TakeBack {
    bool found = false;    // the request was still there, and is gone now
    std::size_t lost = 0;  // other messages that could not be put back
};

class PeerQueue {
public:
    explicit PeerQueue(int id) : id_(id) {}

    // Creates a fresh queue under the agents' key, replacing an older one.
    static std::optional<PeerQueue> create();
    // The existing queue under the agents' key.
    static std::optional<PeerQueue> find();

    int id() const { return id_; }

    // Hands the whole buffer (mtype and length bytes) to the queue. With wait
    // false a full queue fails at once (errno EAGAIN), and the attempt is
    // made under the QueueRoomLock (peer_lock.h), as tavpeer's own sends are.
    // With wait, it waits in the queue for room, or for a signal (EINTR),
    // and may take room that a take-back freed. errno is left set.
    bool send(std::span<const unsigned char> message, bool wait) const;
    // Takes the next message of type mtype. A signal or, without wait, an
    // empty mailbox give interrupted or empty; a removed queue gives removed.
    ReceiveStatus receive(int64_t mtype, Mail &mail, bool wait) const;
    // Takes the request cmd, seq that sender left in mailbox, and that no one has
    // answered, out of the queue again: an agent that is hung or stopped
    // takes no mail, and each request left for it would keep its room in the
    // queue for good, until nothing fits. The other messages waiting for
    // mailbox are put back in their order; tavpeer's own senders wait
    // meanwhile (peer_lock.h), so that one that no longer finds room was
    // taken by another sender (an agent): it is lost, and said so on
    // standard error.
    TakeBack take_back(int64_t mailbox, int64_t sender, uint32_t seq, uint64_t cmd) const;
    // Removes the queue.
    bool remove() const;
    // The queue's byte limit, and setting it (errno left set): raising it
    // above kernel.msgmnb takes CAP_SYS_RESOURCE, and at 0 no message fits.
    std::optional<unsigned long> byte_limit() const;
    bool set_byte_limit(unsigned long bytes) const;

private:
    int id_;
};

// Whether a process that could take the mail of mailbox (an agent's pid)
// exists: one that does not would never take a request sent to it.
bool mailbox_owner_exists(int64_t mailbox);

// A command for an agent (mtype = the agent's pid), length 44; value is
// written at byte 40 for the state commands.
std::vector<unsigned char> make_command(int64_t agent_pid, int64_t queue, int64_t own_mailbox, uint32_t seq,
                                        uint64_t cmd, int32_t value = 0);

// Turns a request into its reply in place: addressed to the request's
// src_mbox, with its seq_id and bytes 40 to 51, length 44.
void make_reply(Mail &request, int64_t own_mailbox, uint64_t code);

// Text of a command code ("ACK", "CONNECT", ...), or its number.
std::string command_name(uint64_t cmd);

// Text found at offset within the message: up to the first zero byte, at most
// limit bytes, never past the message's end.
std::string text_at(const Mail &mail, std::size_t offset, std::size_t limit);

}  // namespace tavpeer
