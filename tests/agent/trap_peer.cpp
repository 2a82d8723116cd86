/*
 * Plays the peer's side of the agent's message exchange: it owns a System V queue, takes messages
 * from it as raw bytes and answers with commands. A received message becomes a Mail whose fields
 * are read by byte offset, so tests check the layout itself and not a struct. Both waiting loops
 * near the end build on receive. The last two functions share a directory: one installs a script
 * that stores each mail there, the other reads the stored mails back.
 */
#include "trap_peer.h"

#include <signal.h>
#include <sys/msg.h>
#include <sys/time.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "peer_queue.h"
#include "tavcommon.h"
#include "test_support.h"

namespace traptest {

namespace {

using tavpeer::PeerQueue;
using tavpeer::ReceiveStatus;

// One flag and one SIGALRM serve the whole process, so only one ReceiveTimer may live at a time.
volatile sig_atomic_t timer_expired = 0;

void on_alarm(int) { timer_expired = 1; }

// Ends a wait in the queue after timeout_ms; the interval timer repeats the
// tick, so that one that comes just before the wait still ends it.
struct ReceiveTimer {
    explicit ReceiveTimer(int timeout_ms) {
        timer_expired = 0;
        struct sigaction action {};
        action.sa_handler = on_alarm;  // no SA_RESTART: the wait ends
        sigaction(SIGALRM, &action, &previous);
        // The repeat interval comes first, then the first expiry: 1250 ms gives 1 s and 250000 us.
        // A zero expiry would never fire, so receive handles timeouts of 0 and below without a
        // timer.
        itimerval timer{{0, 50000}, {timeout_ms / 1000, (timeout_ms % 1000) * 1000}};
        setitimer(ITIMER_REAL, &timer, nullptr);
    }
    // The timer stops before the old handler returns; a late tick under the default action would
    // end the process.
    ~ReceiveTimer() {
        itimerval off{};
        setitimer(ITIMER_REAL, &off, nullptr);
        sigaction(SIGALRM, &previous, nullptr);
    }
    bool expired() const { return timer_expired != 0; }
    struct sigaction previous {};
};

int64_t created_queue() {
    auto queue = PeerQueue::create();
    if (!queue) throw std::runtime_error("zyn_msgget failed");
    return queue->id();
}

}  // namespace

// A field that does not fit wholly inside the message reads as 0: s64(8) needs at least 16 bytes.
int64_t Mail::s64(size_t offset) const {
    int64_t v = 0;
    if (offset + sizeof v <= bytes.size()) std::memcpy(&v, bytes.data() + offset, sizeof v);
    return v;
}
uint32_t Mail::u32(size_t offset) const {
    uint32_t v = 0;
    if (offset + sizeof v <= bytes.size()) std::memcpy(&v, bytes.data() + offset, sizeof v);
    return v;
}
uint64_t Mail::u64(size_t offset) const {
    uint64_t v = 0;
    if (offset + sizeof v <= bytes.size()) std::memcpy(&v, bytes.data() + offset, sizeof v);
    return v;
}
std::string Mail::text(size_t offset) const {
    if (offset >= bytes.size()) return {};
    const char *start = reinterpret_cast<const char *>(bytes.data() + offset);
    return {start, strnlen(start, bytes.size() - offset)};
}

TrapPeer::TrapPeer() : queue_(created_queue()) {}

TrapPeer::~TrapPeer() { remove(); }

void TrapPeer::recreate() { queue_ = created_queue(); }

// The -1 makes a second call harmless, such as the destructor's after an explicit removal.
void TrapPeer::remove() {
    if (queue_ >= 0) PeerQueue(static_cast<int>(queue_)).remove();
    queue_ = -1;
}

// IPC_SET also writes owner and mode, so the current values are fetched first. With a limit of
// 100, even a short trap of 325 bytes finds no room.
void TrapPeer::set_queue_bytes(unsigned long bytes) {
    struct msqid_ds attributes;
    if (msgctl(static_cast<int>(queue_), IPC_STAT, &attributes) != 0) throw std::runtime_error("IPC_STAT failed");
    attributes.msg_qbytes = bytes;
    if (msgctl(static_cast<int>(queue_), IPC_SET, &attributes) != 0) throw std::runtime_error("IPC_SET failed");
}

std::optional<Mail> TrapPeer::receive(int timeout_ms) {
    PeerQueue queue(static_cast<int>(queue_));
    tavpeer::Mail mail;
    ReceiveStatus status;
    if (timeout_ms <= 0) {
        status = queue.receive(tavpeer::kPeerMailbox, mail, false);
    } else {
        ReceiveTimer timer(timeout_ms);
        // Another signal only resumes the wait; the loop ends on a message, a failure or the
        // timer.
        do {
            status = queue.receive(tavpeer::kPeerMailbox, mail, true);
        } while (status == ReceiveStatus::interrupted && !timer.expired());
    }
    if (status != ReceiveStatus::received) return std::nullopt;
    Mail taken;
    taken.length = static_cast<uint32_t>(mail.length());
    taken.bytes = std::move(mail.bytes);
    return taken;
}

void TrapPeer::send(int64_t agent, uint64_t cmd, uint32_t seq_id, int32_t value) {
    auto message = tavpeer::make_command(agent, queue_, tavpeer::kPeerMailbox, seq_id, cmd, value);
    if (!PeerQueue(static_cast<int>(queue_)).send(message, true)) throw std::runtime_error("msgsnd failed");
}

int64_t TrapPeer::accept_connect(int timeout_ms, std::vector<Mail> *traps) {
    for (;;) {
        std::optional<Mail> mail = receive(timeout_ms);
        if (!mail) return -1;
        if (mail->cmd() == MAIL_CONNECT) {
            send(mail->src_mbox(), MAIL_ACK, mail->seq_id());
            return mail->src_mbox();
        }
        if (traps != nullptr && (mail->cmd() == MAIL_TRAP || mail->cmd() == MAIL_COMPOUND_TRAP))
            traps->push_back(std::move(*mail));
    }
}

// Returns 0 if nothing comes in time. Each message restarts the limit: with 1000 ms, a trap after
// 900 ms and the reply 800 ms later still succeed. Replies to other sequence numbers are dropped.
uint64_t TrapPeer::await_reply(uint32_t seq_id, int timeout_ms, std::vector<Mail> &traps) {
    for (;;) {
        std::optional<Mail> mail = receive(timeout_ms);
        if (!mail) return 0;
        uint64_t cmd = mail->cmd();
        if ((cmd == MAIL_ACK || cmd == MAIL_NAK) && mail->seq_id() == seq_id) return cmd;
        if (cmd == MAIL_TRAP || cmd == MAIL_COMPOUND_TRAP) traps.push_back(std::move(*mail));
    }
}

// The script names each record by the number of entries already in dir, so the first is 0. It
// inspects its own standard input to learn the mail file's mode and path. A single quote in dir
// would break its quoting.
void install_mail_recorder(const std::string &dir) {
    std::filesystem::create_directories(dir);
    tavtest::write_file("/usr/bin/mail",
                        "#!/bin/sh\n"
                        "n=$(ls '" +
                            dir +
                            "' | wc -l)\n"
                            "d='" +
                            dir +
                            "'/$n\n"
                            "mkdir \"$d\"\n"
                            "stat -L -c %a /proc/self/fd/0 > \"$d/mode\"\n"
                            "readlink /proc/self/fd/0 > \"$d/name\"\n"
                            "printf '%s\\n' \"$@\" > \"$d/args\"\n"
                            "cat > \"$d/body\"\n",
                        0755);
}

std::vector<RecordedMail> recorded_mails(const std::string &dir) {
    std::vector<RecordedMail> mails;
    // Stops at the first missing number, which relies on the script numbering without gaps.
    for (int n = 0; tavtest::exists(dir + "/" + std::to_string(n)); ++n) {
        std::string d = dir + "/" + std::to_string(n) + "/";
        RecordedMail mail;
        std::string args = tavtest::read_file(d + "args");
        for (size_t start = 0, end; (end = args.find('\n', start)) != std::string::npos; start = end + 1)
            mail.args.push_back(args.substr(start, end - start));
        mail.body = tavtest::read_file(d + "body");
        mail.mode = tavtest::read_file(d + "mode");
        mail.name = tavtest::read_file(d + "name");
        // Drops the newline that stat and readlink add, so "600\n" becomes "600"; the body keeps
        // its own.
        if (!mail.mode.empty()) mail.mode.pop_back();
        if (!mail.name.empty()) mail.name.pop_back();
        mails.push_back(std::move(mail));
    }
    return mails;
}

}  // namespace traptest
