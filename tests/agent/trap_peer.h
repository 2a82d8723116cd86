// A peer for the trap tests, synchronous: it owns the peer queue, reads its type-1 mail,
// answers CONNECT and sends commands to an agent, through tavpeer's PeerQueue;
// mail it does not ask for stays in the queue. Plus the decoding helpers that
// trap tests share.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace traptest {

// One message taken from the queue: the whole buffer (8 + length bytes).
struct Mail {
    std::vector<unsigned char> bytes;
    uint32_t length = 0;

    int64_t s64(size_t offset) const;
    uint32_t u32(size_t offset) const;
    uint64_t u64(size_t offset) const;
    int64_t mtype() const { return s64(0); }
    uint64_t cmd() const { return u64(32); }
    uint32_t seq_id() const { return u32(24); }
    int64_t src_mbox() const { return s64(16); }
    // Zero-terminated text starting at offset (bounded by the buffer).
    std::string text(size_t offset) const;
};

class TrapPeer {
public:
    TrapPeer();   // creates the queue with zyn_msgget
    ~TrapPeer();  // removes it
    TrapPeer(const TrapPeer &) = delete;
    TrapPeer &operator=(const TrapPeer &) = delete;

    int64_t queue() const { return queue_; }
    // Creates the queue anew (zyn_msgget replaces the old one).
    void recreate();
    // Removes the queue: the peer is gone until recreate.
    void remove();
    // Sets the queue's byte limit (lowering needs no privilege).
    void set_queue_bytes(unsigned long bytes);

    // Next type-1 message; none when nothing came within timeout_ms (0: do not wait).
    std::optional<Mail> receive(int timeout_ms);
    // Sends cmd to the agent at mtype `agent` with seq_id; an int body at byte 40.
    void send(int64_t agent, uint64_t cmd, uint32_t seq_id, int32_t value = 0);
    // Waits for CONNECT and accepts it; returns the agent's mailbox (its src_mbox), or -1.
    // Trap mail that arrives before it is appended to traps.
    int64_t accept_connect(int timeout_ms, std::vector<Mail> *traps = nullptr);
    // Receives until a reply with seq_id arrives; the trap mail before it goes to traps.
    // Returns the reply's cmd, or 0 on timeout.
    uint64_t await_reply(uint32_t seq_id, int timeout_ms, std::vector<Mail> &traps);

private:
    int64_t queue_ = -1;
};

// Installs an executable /usr/bin/mail (that is /bin/mail) that records each
// call in directory dir/<n>/: args (one per line), body (its input), mode
// (permission bits of its input file) and name (the input file's path).
void install_mail_recorder(const std::string &dir);

struct RecordedMail {
    std::vector<std::string> args;
    std::string body, mode, name;
};
std::vector<RecordedMail> recorded_mails(const std::string &dir);

}  // namespace traptest
