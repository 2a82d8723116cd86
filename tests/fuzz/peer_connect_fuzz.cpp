// Feeds arbitrary answers to an agent's CONNECT: the link's attempt on a
// private queue that stands for the peer's, whose owner and mode the input
// chooses, with the input's messages lying in the queue when the CONNECT goes
// out (for the agent's mailbox and for others). The harness ends every list
// with an answer that carries the CONNECT's sequence number and refuses it,
// so that the wait always ends.
//
// Checks, against the rules written out again here: a queue that may not be
// trusted gets no CONNECT and gives up none of its mail; the answer is the
// first message of the agent's mailbox that carries the CONNECT's sequence
// number (a message too long for the agent's buffer and the library's own
// wake-up message are passed over, every other is thrown away), and the link
// is connected exactly when that answer is ACK; the mail behind it is left
// where it was; the CONNECT is the agent's name as it is sent, and once
// connected the kept traps follow it in order, each with the next sequence
// number.
//
// Input: the queue's owner (a byte: this process's user, root or another),
// its mode (two bytes, the low nine bits), the sequence counter before the
// attempt (four bytes), the number of traps kept (a byte), then messages: a
// flags byte (bit 0: for another mailbox than the agent's), a length (two
// bytes; the bytes after mtype, zero past the input's end) and the bytes.
#include <sched.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "agent/mailbox.h"
#include "agent/peer_link.h"
#include "fuzz_files.h"

namespace {

int queue = -1;
uid_t self = 0;
msqid_ds attributes{};  // as made, for setting the owner and mode

void remove_queue() { msgctl(queue, IPC_RMID, nullptr); }

// Room for what the kernel lets one message be by default (kernel.msgmax).
constexpr size_t kLongestMessage = 8192;
// The input's messages together stay well inside the default queue limit
// (kernel.msgmnb, 16 KiB), with the answer, the CONNECT and the traps beside.
constexpr size_t kLongestMail = 12 * 1024;
constexpr size_t kMostMessages = 32;
constexpr uid_t kAnotherUser = 4242;
constexpr int64_t kAnswerMark = -77;

struct Message {
    int64_t mtype = 0;
    std::vector<unsigned char> body;  // the bytes after mtype
    bool operator==(const Message &) const = default;
};

class Input {
public:
    Input(const uint8_t *data, size_t size) : data_(data), size_(size) {}
    bool empty() const { return at_ >= size_; }
    uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
    uint32_t number(int bytes) {
        uint32_t v = 0;
        for (int i = 0; i < bytes; ++i) v |= static_cast<uint32_t>(byte()) << (8 * i);
        return v;
    }
    // n bytes, zero past the input's end.
    std::vector<unsigned char> bytes(size_t n) {
        std::vector<unsigned char> out(n, 0);
        size_t have = std::min(n, size_ - std::min(at_, size_));
        if (have > 0) memcpy(out.data(), data_ + at_, have);
        at_ += have;
        return out;
    }

private:
    const uint8_t *data_;
    size_t size_, at_ = 0;
};

MailHeader header_of(const std::vector<unsigned char> &body) {
    // The agent's buffer reads zero where a short message ends.
    unsigned char bytes[sizeof(MailHeader)] = {};
    if (!body.empty())
        memcpy(bytes + sizeof(int64_t), body.data(), std::min(body.size(), sizeof bytes - sizeof(int64_t)));
    MailHeader header;
    memcpy(&header, bytes, sizeof header);
    return header;
}

bool send(const Message &message) {
    std::vector<unsigned char> buffer(sizeof(int64_t) + message.body.size());
    memcpy(buffer.data(), &message.mtype, sizeof message.mtype);
    if (!message.body.empty()) memcpy(buffer.data() + sizeof(int64_t), message.body.data(), message.body.size());
    return msgsnd(queue, buffer.data(), message.body.size(), IPC_NOWAIT) == 0;
}

std::vector<Message> drain() {
    std::vector<Message> out;
    std::vector<unsigned char> buffer(sizeof(int64_t) + kLongestMessage);
    for (;;) {
        ssize_t n = msgrcv(queue, buffer.data(), kLongestMessage, 0, IPC_NOWAIT | MSG_NOERROR);
        if (n < 0) break;
        Message message;
        memcpy(&message.mtype, buffer.data(), sizeof message.mtype);
        message.body.assign(buffer.begin() + sizeof(int64_t), buffer.begin() + sizeof(int64_t) + n);
        out.push_back(std::move(message));
    }
    return out;
}

// The creator may always set them, whatever they were.
void set_owner(uid_t uid, mode_t mode) {
    msqid_ds changed = attributes;
    changed.msg_perm.uid = uid;
    changed.msg_perm.mode = mode;
    if (msgctl(queue, IPC_SET, &changed) != 0) abort();
}

uint32_t next_seq(uint64_t counter) { return counter <= 0x7FFFFFFFu ? static_cast<uint32_t>(counter + 1) : 1; }

// The agent's wake-up message, which its receive passes over.
bool is_wake(const Message &message) {
    if (message.body.size() != MAIL_REPLY_LEN) return false;
    MailHeader header = header_of(message.body);
    return header.cmd == 0 && header.dest_mbox == -2 && header.src_mbox == agent_mbox;
}

// What the agent sends with a header and a body: CONNECT and the traps.
Message sent_by_agent(uint64_t cmd, uint32_t seq, const std::vector<unsigned char> &payload, size_t length) {
    Message message;
    message.mtype = 1;
    message.body.assign(length, 0);
    MailHeader header{};
    header.mtype = 1;
    header.dest_mbox = queue;
    header.src_mbox = agent_mbox;
    header.seq_id = seq;
    header.cmd = cmd;
    memcpy(message.body.data(), reinterpret_cast<const unsigned char *>(&header) + sizeof(int64_t),
           sizeof header - sizeof(int64_t));
    memcpy(message.body.data() + sizeof header - sizeof(int64_t), payload.data(), payload.size());
    return message;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    // In a private IPC namespace (when allowed) the queue goes with the
    // process however it ends; otherwise it is removed at exit.
    unshare(CLONE_NEWIPC);
    queue = msgget(IPC_PRIVATE, IPC_CREAT | 0600);
    if (queue < 0 || msgctl(queue, IPC_STAT, &attributes) != 0) abort();
    atexit(remove_queue);
    fuzzfiles::quiet_agent_log();
    agent = const_cast<char *>("fuzzagent");
    main_pid = getpid();
    agent_mbox = main_pid;
    self = geteuid();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Input in(data, size);
    const uid_t owners[] = {self, 0, kAnotherUser};
    const uid_t owner = owners[in.byte() % 3];
    const mode_t mode = in.number(2) & 0777;
    const uint64_t counter = in.number(4);
    const size_t traps = in.byte() % 4;

    std::vector<Message> mail;
    size_t bytes = 0;
    while (!in.empty() && mail.size() < kMostMessages) {
        Message message;
        message.mtype = (in.byte() & 1) ? main_pid + 1 : main_pid;
        size_t length = std::min<size_t>(in.number(2), kLongestMessage);
        if (bytes + length > kLongestMail) break;
        bytes += length;
        message.body = in.bytes(length);
        mail.push_back(std::move(message));
    }
    tav::msg_seq_id = counter;
    const uint32_t seq = next_seq(counter);
    Message answer;  // the harness's NAK, which ends the wait
    answer.mtype = main_pid;
    answer.body.assign(MAIL_REPLY_LEN, 0);
    {
        MailHeader header{};
        header.dest_mbox = kAnswerMark;
        header.seq_id = seq;
        header.cmd = MAIL_NAK;
        memcpy(answer.body.data(), reinterpret_cast<const unsigned char *>(&header) + sizeof(int64_t),
               sizeof header - sizeof(int64_t));
    }
    for (const Message &message : mail)
        if (!send(message)) abort();
    if (!send(answer)) abort();

    tav::PeerLink link;
    std::vector<Message> kept_traps;
    for (size_t i = 0; i < traps; ++i) {
        std::vector<unsigned char> payload(1 + i, static_cast<unsigned char>('a' + i));
        Message trap = sent_by_agent(MAIL_TRAP, 0, payload, MAIL_REPLY_LEN + payload.size());
        std::vector<unsigned char> buffer(sizeof(int64_t) + trap.body.size());
        memcpy(buffer.data() + sizeof(int64_t), trap.body.data(), trap.body.size());
        if (!link.keep(buffer.data(), static_cast<uint32_t>(trap.body.size()))) abort();
        kept_traps.push_back(trap);
    }

    set_owner(owner, mode);
    const int result = link.attempt(queue);
    set_owner(self, 0600);
    const std::vector<Message> left = drain();

    // The rules, written out again.
    // The creator's access is the owner's bits, or any as root; the check
    // reads the queue's attributes, which takes read access.
    const bool root = self == 0;
    const bool may_receive = root || (mode & 0400) != 0;
    const bool trusted = may_receive && (owner == 0 || owner == self) && (mode & 077) == 0;
    const bool may_send = trusted && (root || (mode & 0200) != 0);
    std::vector<Message> expected_left;
    bool connected = false;
    if (may_send && may_receive) {
        std::vector<Message> all = mail;
        all.push_back(answer);
        bool answered = false;
        for (const Message &message : all) {
            if (answered || message.mtype != main_pid) {
                expected_left.push_back(message);
                continue;
            }
            if (message.body.size() > static_cast<size_t>(tav::kMailMax) || is_wake(message)) continue;
            MailHeader header = header_of(message.body);
            if (header.seq_id != seq) continue;
            answered = true;
            connected = header.cmd == MAIL_ACK;
        }
        if (!answered) abort();  // the harness's answer ends every wait
    } else {
        expected_left = mail;
        expected_left.push_back(answer);
    }
    if (may_send) {
        std::vector<unsigned char> name(agent, agent + strlen(agent) + 1);
        expected_left.push_back(sent_by_agent(MAIL_CONNECT, seq, name, MAIL_REPLY_LEN + name.size()));
    }
    if (connected) {
        uint64_t next = seq;
        for (Message trap : kept_traps) {
            MailHeader header{};
            memcpy(reinterpret_cast<unsigned char *>(&header) + sizeof(int64_t), trap.body.data(),
                   sizeof header - sizeof(int64_t));
            next = next_seq(next);
            header.seq_id = static_cast<uint32_t>(next);
            memcpy(trap.body.data(), reinterpret_cast<const unsigned char *>(&header) + sizeof(int64_t),
                   sizeof header - sizeof(int64_t));
            expected_left.push_back(trap);
        }
    }

    if (left != expected_left) abort();
    if ((result == 0) != connected || link.connected() != connected) abort();
    if (connected
            ? link.queue() != queue || peer_mbox != queue || link.kept() != 0
            : link.state() != tav::LinkState::absent || link.queue() != -1 || peer_mbox != -1 || link.kept() != traps)
        abort();
    peer_mbox = -1;
    return 0;
}
