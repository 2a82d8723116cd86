// Feeds arbitrary replies to tavpeer's command client: each command (ping,
// debug, drop, stop, setstate, trapstate) sent on a private queue that stands
// for the agents' and answered by a thread that stands for the agent. Mail
// lies in the client's mailbox before the command runs (replies left by an
// earlier client of the same pid), and the input's messages come in after the
// request, for the client and for others; the stand-in ends every list with
// its own answer (ACK or NAK, the input's choice), so that no wait runs out.
//
// Checks, against the rules written out again here: the request is the
// command's, 44 bytes with the value at byte 40; mail left before it is never
// taken for its reply; the reply is the first message of the client's mailbox
// with the whole header, the request's sequence number and ACK or NAK, and the
// line and exit status say what it means for that command; the mail behind it,
// and everyone else's, is left where it was; a command that awaits no reply
// says "sent".
//
// Input: the command (a byte), the state value (four bytes), the request's
// sequence number (four bytes), the stand-in's answer (a byte: bit 0 NAK),
// then messages: a flags byte (bit 0: there before the command runs; bit 1:
// for another mailbox than the client's), a length (two bytes) and the bytes
// after mtype (zero past the input's end).
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/mman.h>
#include <sys/msg.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "commands.h"
#include "fuzz_files.h"
#include "peer_queue.h"

namespace {

using namespace tavpeer;

constexpr int64_t kAgent = 4242;
constexpr size_t kLongestMessage = 8192;
constexpr size_t kLongestMail = 12 * 1024;
constexpr size_t kMostMessages = 24;

int queue = -1;
int output = -1;
int64_t own = 0;  // the client's mailbox: its pid

struct Message {
    int64_t mtype = 0;
    std::vector<unsigned char> body;  // after mtype
    bool operator==(const Message &) const = default;
};

const struct {
    const char *name;
    uint64_t cmd;
    bool reply_due;
    const char *state;  // what a state command turns on or off
} kCommands[] = {
    {"ping", MAIL_PING, true, nullptr},         {"debug", MAIL_DEBUG, false, nullptr},
    {"drop", MAIL_DROP, false, nullptr},        {"stop", MAIL_PEER_STOP, true, nullptr},
    {"setstate", MAIL_SET_STATE, true, "sets"}, {"trapstate", MAIL_TRAP_STATE, true, "traps"},
};

void send(const Message &message) {
    std::vector<unsigned char> buffer(8 + message.body.size());
    memcpy(buffer.data(), &message.mtype, 8);
    if (!message.body.empty()) memcpy(buffer.data() + 8, message.body.data(), message.body.size());
    if (msgsnd(queue, buffer.data(), message.body.size(), IPC_NOWAIT) != 0) abort();
}

std::vector<Message> drain() {
    std::vector<Message> out;
    std::vector<unsigned char> buffer(8 + kLongestMessage);
    for (;;) {
        ssize_t n = msgrcv(queue, buffer.data(), kLongestMessage, 0, IPC_NOWAIT | MSG_NOERROR);
        if (n < 0) break;
        Message message;
        memcpy(&message.mtype, buffer.data(), 8);
        message.body.assign(buffer.begin() + 8, buffer.begin() + 8 + n);
        out.push_back(std::move(message));
    }
    return out;
}

// The header's fields as far as the body carries them, zero beyond.
MailHeader header_of(const Message &message) {
    unsigned char bytes[sizeof(MailHeader)] = {};
    if (!message.body.empty()) memcpy(bytes + 8, message.body.data(), std::min(message.body.size(), sizeof bytes - 8));
    MailHeader header;
    memcpy(&header, bytes, sizeof header);
    return header;
}

Message reply(uint32_t seq, uint64_t cmd) {
    MailHeader header{};
    header.mtype = own;
    header.dest_mbox = queue;
    header.src_mbox = kAgent;
    header.seq_id = seq;
    header.cmd = cmd;
    Message message;
    message.mtype = own;
    message.body.assign(MAIL_REPLY_LEN, 0);
    memcpy(message.body.data(), reinterpret_cast<const unsigned char *>(&header) + 8, sizeof header - 8);
    return message;
}

void check(bool holds) {
    if (!holds) abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzzfiles::private_namespaces();
    queue = msgget(IPC_PRIVATE, IPC_CREAT | 0600);
    if (queue < 0) abort();
    atexit([] { msgctl(queue, IPC_RMID, nullptr); });
    own = getpid();
    output = memfd_create("tavpeer-client-output", MFD_CLOEXEC);
    if (output < 0 || dup2(output, STDOUT_FILENO) != STDOUT_FILENO) abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    size_t at = 0;
    auto byte = [&] { return at < size ? data[at++] : uint8_t{0}; };
    auto number = [&](int bytes) {
        uint32_t v = 0;
        for (int i = 0; i < bytes; ++i) v |= static_cast<uint32_t>(byte()) << (8 * i);
        return v;
    };
    const auto &command = kCommands[byte() % std::size(kCommands)];
    const auto given = static_cast<int32_t>(number(4));
    const int value = command.state != nullptr ? given : 0;  // as tavpeer's command line passes it
    uint32_t seq = number(4) & 0x7fffffff;                   // as the client makes them
    if (seq == 0) seq = 1;
    const uint64_t answer = (byte() & 1) ? MAIL_NAK : MAIL_ACK;

    std::vector<Message> before, after;
    size_t bytes = 0;
    while (at < size && before.size() + after.size() < kMostMessages) {
        const uint8_t flags = byte();
        Message message;
        message.mtype = (flags & 2) ? own + 1 : own;
        const size_t length = std::min<size_t>(number(2), kLongestMessage);
        if (bytes + length > kLongestMail) break;
        bytes += length;
        message.body.assign(length, 0);
        const size_t have = std::min(length, size - std::min(at, size));
        if (have > 0) memcpy(message.body.data(), data + at, have);
        at += have;
        ((flags & 1) ? before : after).push_back(std::move(message));
    }
    msqid_ds attributes{};
    if (msgctl(queue, IPC_STAT, &attributes) != 0 || attributes.msg_qnum != 0) abort();  // nothing left from before
    for (const Message &message : before) send(message);

    // The agent: takes the request, then sends the input's mail and its answer.
    // It never takes the time-outs' SIGALRM, which would end its wait.
    sigset_t alarm_only;
    sigemptyset(&alarm_only);
    sigaddset(&alarm_only, SIGALRM);
    if (pthread_sigmask(SIG_BLOCK, &alarm_only, nullptr) != 0) abort();
    Message request;
    std::thread stand_in([&] {
        std::vector<unsigned char> buffer(8 + kLongestMessage);
        ssize_t n = msgrcv(queue, buffer.data(), kLongestMessage, kAgent, MSG_NOERROR);
        if (n < 0) abort();
        request.mtype = kAgent;
        request.body.assign(buffer.begin() + 8, buffer.begin() + 8 + n);
        if (!command.reply_due) return;
        for (const Message &message : after) send(message);
        send(reply(seq, answer));
    });
    if (pthread_sigmask(SIG_UNBLOCK, &alarm_only, nullptr) != 0) abort();

    // The client's time-out takes SIGALRM and the real-time timer, which are
    // libFuzzer's own for its time-out: its timer is stopped meanwhile (one of
    // its signals would end the client's wait) and both are given back.
    struct sigaction fuzzer_alarm {};
    itimerval fuzzer_timer{};
    const itimerval stopped{};
    if (sigaction(SIGALRM, nullptr, &fuzzer_alarm) != 0 || setitimer(ITIMER_REAL, &stopped, &fuzzer_timer) != 0)
        abort();
    const int status = command_on(PeerQueue(queue), command.name, kAgent, value, seq, 5);
    if (sigaction(SIGALRM, &fuzzer_alarm, nullptr) != 0 || setitimer(ITIMER_REAL, &fuzzer_timer, nullptr) != 0) abort();
    // A client that sent nothing leaves the stand-in waiting: it is let go,
    // and the request found wanting.
    if (status == kExitNoReply || status == kExitError) send({kAgent, {}});
    stand_in.join();
    const std::string line = fuzzfiles::take_written(output);
    const std::vector<Message> left = drain();

    // The request.
    Message expected_request = reply(seq, command.cmd);
    expected_request.mtype = kAgent;
    {
        MailHeader header = header_of(expected_request);
        header.src_mbox = own;
        memcpy(expected_request.body.data(), reinterpret_cast<const unsigned char *>(&header) + 8, sizeof header - 8);
        memcpy(expected_request.body.data() + sizeof header - 8, &value, sizeof value);
    }
    check(request == expected_request);

    // What is left: the others' mail that was there before, then of the mail
    // that came after the request everything but the client's up to its reply.
    std::vector<Message> expected_left;
    for (const Message &message : before)
        if (message.mtype != own) expected_left.push_back(message);
    if (!command.reply_due) {
        check(status == kExitOk && line == "sent\n");
        check(left == expected_left);
        return 0;
    }
    std::vector<Message> incoming = after;
    incoming.push_back(reply(seq, answer));
    uint64_t got = 0;
    for (const Message &message : incoming) {
        if (got != 0 || message.mtype != own) {
            expected_left.push_back(message);
            continue;
        }
        const MailHeader header = header_of(message);
        if (message.body.size() >= sizeof header - 8 && header.seq_id == seq &&
            (header.cmd == MAIL_ACK || header.cmd == MAIL_NAK))
            got = header.cmd;
    }
    check(got != 0);
    check(left == expected_left);
    const std::string name = got == MAIL_ACK ? "ACK" : "NAK";
    if (command.state == nullptr) {
        check(line == name + "\n");
        check(status == (got == MAIL_ACK ? kExitOk : kExitNak));
    } else {
        const bool enable = value > 0, enabled = got == MAIL_ACK;
        const std::string asked = enabled == enable ? "" : enable ? " (asked to enable)" : " (asked to disable)";
        check(line == name + ": " + command.state + (enabled ? " enabled" : " disabled") + asked + "\n");
        check(status == (enabled == enable ? kExitOk : kExitNak));
    }
    return 0;
}
