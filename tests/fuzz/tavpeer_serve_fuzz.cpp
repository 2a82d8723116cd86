// Feeds arbitrary mail to `tavpeer serve` in both of its modes: the serve
// loop, with its receiver thread, and serve's dispatch of every message
// (CONNECT answered, DISCONNECT, traps, replies, mail too short for a header
// or cut at the peer's limit), without and with the AgentX part (the agents'
// health record hears each message first; each trap taken whole becomes a
// notification, its objects read from a registry directory of fixtures). One
// loop of each mode runs on a private queue for the life of the process, as
// serve runs it, with no AgentX master to reach; each input gets a fresh
// dispatcher, and its lines are read back from standard output.
//
// Checks: every message is handed on once, in order, its bytes as sent (a
// message longer than the peer's limit cut to it and marked); each one taken
// gives exactly one line, which names its sender and says what it was (short
// and cut mail said to be so), with no control character in it; a CONNECT
// from a mailbox that can be answered gets one reply, addressed to it with its
// sequence number and bytes 40 to 51, ACK (NAK when refusing), and the
// connected count of the lines follows the CONNECTs and DISCONNECTs; under
// AgentX each trap line that decoded has its notification, and only answers to
// the health record's own pings are kept from the dispatch.
//
// Input: a flags byte (bit 0: the AgentX mode; bit 1: refuse agents, without
// AgentX), then messages for the peer: a flags byte (bit 0: padded with zeros
// past the peer's limit), a length (two bytes, at most 8192) and the bytes
// after mtype (zero past the input's end).
#include <fcntl.h>
#include <sys/ipc.h>
#include <sys/mman.h>
#include <sys/msg.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "agentx_serve.h"
#include "fuzz_files.h"
#include "registry_fixture.h"
#include "serve_loop.h"
#include "serve_peer.h"
#include "trap_decode.h"

namespace {

using namespace tavpeer;

constexpr size_t kMostMessages = 16;
// Mail is at most what the kernel lets a message be by default
// (kernel.msgmax), as agents meet it, but for the mail cut at the peer's
// limit, for which the harness raises it.
constexpr size_t kLongestAgentMail = 8192;
constexpr auto kLongestHandOn = std::chrono::seconds(10);

struct HandedOn {
    std::vector<unsigned char> bytes;  // as handed on, mtype first
    bool truncated = false;
    bool taken = false;  // false: kept by the part
};

// One serve loop of the process on its own queue, on a thread of its own.
struct Loop {
    int queue = -1;
    unsigned long byte_limit = 0;
    std::atomic<int> stop{0};
    int stop_pipe[2] = {-1, -1};
    std::thread thread;
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<HandedOn> handed_on;
    size_t notifications = 0;
    std::unique_ptr<ServePeer> peer;  // the dispatcher of the current input
    ServeResult result;

    void record(HandedOn mail) {
        {
            std::lock_guard lock(mutex);
            handed_on.push_back(std::move(mail));
        }
        changed.notify_all();
    }

    void take(Mail &mail, const TrapResult *trap) {
        HandedOn seen{mail.bytes, mail.truncated, true};
        ServePeer *dispatcher;
        {
            std::lock_guard lock(mutex);
            dispatcher = peer.get();
        }
        dispatcher->take(mail, trap);  // turns a CONNECT into its reply
        record(std::move(seen));
    }
};

// The AgentX part as serve runs it, and what it was given.
class Heeding final : public ServePart {
public:
    Heeding(Loop &loop, agentx::SubagentOptions options) : loop_(loop), part_(std::move(options)) {}
    bool start(const PeerQueue &queue, MailPump &pump) override { return part_.start(queue, pump); }
    void wait(int wake_fd, int stop_fd) override { part_.wait(wake_fd, stop_fd); }
    bool hears(const Mail &mail) override {
        bool handed = part_.hears(mail);
        if (!handed) loop_.record({mail.bytes, mail.truncated, false});
        return handed;
    }
    void on_trap(const DecodedTrap &trap) override {
        part_.on_trap(trap);
        std::lock_guard lock(loop_.mutex);
        ++loop_.notifications;
    }
    void stop() override { part_.stop(); }

private:
    Loop &loop_;
    agentx::AgentxPart part_;
};

Loop plain, with_part;
std::unique_ptr<Heeding> agentx_part;
int output = -1;  // standard output, gathered
size_t longest_message = 0;

void set_kernel_setting(const char *name, unsigned long value) {
    std::ofstream file(std::string("/proc/sys/kernel/") + name);
    file << value;
}

void open_loop(Loop &loop, ServePart *part) {
    loop.queue = msgget(IPC_PRIVATE, IPC_CREAT | 0600);
    if (loop.queue < 0 || pipe2(loop.stop_pipe, O_CLOEXEC | O_NONBLOCK) != 0) abort();
    msqid_ds attributes{};
    if (msgctl(loop.queue, IPC_STAT, &attributes) != 0) abort();
    // As large as the kernel lets this process make it.
    attributes.msg_qbytes = std::max<unsigned long>(attributes.msg_qbytes, fuzzfiles::kernel_setting("msgmnb"));
    msgctl(loop.queue, IPC_SET, &attributes);
    if (msgctl(loop.queue, IPC_STAT, &attributes) != 0) abort();
    loop.byte_limit = attributes.msg_qbytes;
    loop.peer = std::make_unique<ServePeer>(PeerQueue(loop.queue), ServeOptions{});
    loop.thread = std::thread([&loop, part] {
        loop.result = serve_loop(
            PeerQueue(loop.queue), [&loop](Mail &mail, const TrapResult *trap) { loop.take(mail, trap); }, loop.stop,
            loop.stop_pipe[0], part);
    });
}

void close_loop(Loop &loop) {
    if (!loop.thread.joinable()) return;
    loop.stop = 1;
    char byte = 1;
    [[maybe_unused]] ssize_t ignored = write(loop.stop_pipe[1], &byte, 1);
    loop.thread.join();
    msgctl(loop.queue, IPC_RMID, nullptr);
}

void close_loops() {
    close_loop(plain);
    close_loop(with_part);
}

std::vector<std::string> output_lines() {
    const std::string text = fuzzfiles::take_written(output);
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) abort();  // every line ends with its newline
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

struct Message {
    int64_t mtype = 0;
    std::vector<unsigned char> body;  // after mtype
};

// Everything in the queue but the peer's own mail.
std::vector<Message> others_mail(int queue) {
    std::vector<Message> out;
    std::vector<unsigned char> buffer(8 + 8192);
    for (;;) {
        ssize_t n = msgrcv(queue, buffer.data(), 8192, kPeerMailbox, IPC_NOWAIT | MSG_NOERROR | MSG_EXCEPT);
        if (n < 0) break;
        Message message;
        memcpy(&message.mtype, buffer.data(), 8);
        message.body.assign(buffer.begin() + 8, buffer.begin() + 8 + n);
        out.push_back(std::move(message));
    }
    return out;
}

MailHeader header_of(const std::vector<unsigned char> &bytes) {
    MailHeader header{};
    if (!bytes.empty()) memcpy(&header, bytes.data(), std::min(bytes.size(), sizeof header));
    return header;
}

bool starts(const std::string &text, const std::string &start) { return text.rfind(start, 0) == 0; }
bool ends(const std::string &text, const std::string &end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

void check(bool holds) {
    if (!holds) abort();
}

}  // namespace

// OpenSSL's state for the thread that starts Net-SNMP (its random numbers)
// is that thread's own: it cannot be reached once the loop's thread has ended
// at exit, as serve's main thread never does.
extern "C" const char *__lsan_default_suppressions() { return "leak:libcrypto.so\n"; }

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzzfiles::private_namespaces();
    // Messages beyond the peer's limit need larger queue limits than the
    // defaults: a private namespace lets root raise them.
    if (fuzzfiles::kernel_setting("msgmax") <= kMaxReceive) {
        set_kernel_setting("msgmnb", 4 * kMaxReceive);
        set_kernel_setting("msgmax", 2 * kMaxReceive);
    }
    longest_message = fuzzfiles::kernel_setting("msgmax");

    // Standard output into a file of its own, read back after each input.
    output = memfd_create("tavpeer-serve-output", MFD_CLOEXEC);
    if (output < 0 || dup2(output, STDOUT_FILENO) != STDOUT_FILENO) abort();

    const std::string &registry = fuzzfiles::registry_dir(getpid());
    // Net-SNMP reads and writes no file of the machine's.
    const std::string &scratch = fuzzfiles::scratch_dir();
    setenv("SNMPCONFPATH", scratch.c_str(), 1);
    setenv("SNMP_PERSISTENT_DIR", (scratch + "/snmp").c_str(), 1);
    agentx::SubagentOptions options{.socket = scratch + "/no-master", .registry_dir = registry};
    agentx_part = std::make_unique<Heeding>(with_part, options);
    open_loop(plain, nullptr);
    open_loop(with_part, agentx_part.get());
    atexit(close_loops);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return -1;
    const bool with_agentx = data[0] & 1;
    ServeOptions options;
    options.refuse = !with_agentx && (data[0] & 2) != 0;
    Loop &loop = with_agentx ? with_part : plain;

    std::vector<std::vector<unsigned char>> sent;  // mtype first
    size_t at = 1, bytes = 0;
    while (at < size && sent.size() < kMostMessages) {
        const uint8_t flags = data[at++];
        size_t length = 0;
        for (int i = 0; i < 2; ++i, ++at) length |= at < size ? static_cast<size_t>(data[at]) << (8 * i) : 0;
        length = std::min(length, kLongestAgentMail);
        std::vector<unsigned char> message(8 + length, 0);
        const int64_t mtype = kPeerMailbox;
        memcpy(message.data(), &mtype, sizeof mtype);
        const size_t have = std::min(length, size - std::min(at, size));
        if (have > 0) memcpy(message.data() + 8, data + at, have);
        at += have;
        if (flags & 1) message.resize(8 + kMaxReceive + 1 + length % 64, 0);
        if (message.size() - 8 > longest_message) continue;  // the kernel allows no such message here
        if (bytes + message.size() > loop.byte_limit / 2) break;
        bytes += message.size();
        sent.push_back(std::move(message));
    }
    {
        std::lock_guard lock(loop.mutex);
        loop.handed_on.clear();
        loop.notifications = 0;
        loop.peer = std::make_unique<ServePeer>(PeerQueue(loop.queue), options);
    }
    others_mail(loop.queue);  // the health record's pings of earlier inputs
    output_lines();

    for (const auto &message : sent)
        if (msgsnd(loop.queue, message.data(), message.size() - 8, IPC_NOWAIT) != 0) abort();
    {
        std::unique_lock lock(loop.mutex);
        if (!loop.changed.wait_for(lock, kLongestHandOn, [&] { return loop.handed_on.size() >= sent.size(); }))
            abort();  // the loop hangs
    }
    const std::vector<std::string> lines = output_lines();
    const std::vector<Message> replies = others_mail(loop.queue);
    std::vector<HandedOn> handed;
    size_t notifications;
    {
        std::lock_guard lock(loop.mutex);
        handed = loop.handed_on;
        notifications = loop.notifications;
    }

    // Each message handed on once, in order, as sent or cut.
    check(handed.size() == sent.size());
    for (size_t i = 0; i < sent.size(); ++i) {
        const bool cut = sent[i].size() - 8 > kMaxReceive;
        check(handed[i].truncated == cut);
        check(handed[i].bytes.size() == std::min(sent[i].size(), 8 + kMaxReceive));
        check(std::equal(handed[i].bytes.begin(), handed[i].bytes.end(), sent[i].begin()));
    }

    size_t line = 0, trap_lines = 0;
    std::set<int64_t> connected;
    std::vector<Message> expected_replies;
    for (const HandedOn &mail : handed) {
        const MailHeader header = header_of(mail.bytes);
        const size_t length = mail.bytes.size() - 8;
        if (!mail.taken) {
            // Only the answer to one of the health record's own pings.
            check(with_agentx && length >= sizeof(MailHeader) - 8 &&
                  (header.cmd == MAIL_ACK || header.cmd == MAIL_NAK));
            continue;
        }
        check(line < lines.size());
        const std::string &text = lines[line++];
        for (unsigned char c : text) check(c >= 0x20 && c != 0x7f);
        const std::string from = "pid=" + std::to_string(header.src_mbox);
        const std::string cmd = command_name(header.cmd);
        if (length < sizeof(MailHeader) - 8) {
            check(text == "malformed message of " + std::to_string(length) + " bytes, shorter than a header");
            continue;
        }
        if (mail.truncated) {
            check(text ==
                  "malformed " + from + " cmd=" + cmd + ": longer than " + std::to_string(kMaxReceive) + " bytes, cut");
            continue;
        }
        switch (header.cmd) {
            case MAIL_CONNECT: {
                if (header.src_mbox <= kPeerMailbox || header.src_mbox > INT32_MAX) {
                    check(text == "malformed " + from + " cmd=CONNECT: no mailbox to answer");
                    break;
                }
                check(starts(text, "connect " + from + " name="));
                if (options.refuse) {
                    check(ends(text, " seq=" + std::to_string(header.seq_id) + " -> NAK (refused)"));
                } else {
                    connected.insert(header.src_mbox);
                    check(ends(text, " seq=" + std::to_string(header.seq_id) + " -> ACK (" +
                                         std::to_string(connected.size()) + " connected)"));
                }
                Message reply;
                reply.mtype = header.src_mbox;
                reply.body.assign(mail.bytes.begin() + 8, mail.bytes.end());
                reply.body.resize(MAIL_REPLY_LEN, 0);
                const int64_t own = kPeerMailbox;
                const uint64_t answer = options.refuse ? MAIL_NAK : MAIL_ACK;
                memcpy(reply.body.data() + offsetof(MailHeader, src_mbox) - 8, &own, sizeof own);
                memcpy(reply.body.data() + offsetof(MailHeader, cmd) - 8, &answer, sizeof answer);
                expected_replies.push_back(std::move(reply));
                break;
            }
            case MAIL_DISCONNECT:
                connected.erase(header.src_mbox);
                check(starts(text, "disconnect " + from + " name="));
                check(ends(text, " (" + std::to_string(connected.size()) + " connected)"));
                break;
            case MAIL_TRAP:
            case MAIL_COMPOUND_TRAP: {
                TrapResult trap = decode_trap(mail.bytes);
                if (trap.ok) {
                    ++trap_lines;
                    check(starts(text, std::string(header.cmd == MAIL_TRAP ? "trap " : "compound-trap ") + from +
                                           " seq=" + std::to_string(header.seq_id) + " "));
                } else {
                    check(text == "malformed " + from + " cmd=" + cmd + ": " + trap.error);
                }
                break;
            }
            case MAIL_ACK:
            case MAIL_NAK:
                check(text == "reply " + from + " cmd=" + cmd + " seq=" + std::to_string(header.seq_id));
                break;
            default:
                check(text == "unexpected " + from + " cmd=" + cmd + " length=" + std::to_string(length));
        }
    }
    check(line == lines.size());
    check(!with_agentx || notifications == trap_lines);

    // The replies, and under AgentX the health record's pings beside them.
    size_t reply = 0;
    for (const Message &message : replies) {
        const MailHeader header = header_of([&] {
            std::vector<unsigned char> bytes(8, 0);
            bytes.insert(bytes.end(), message.body.begin(), message.body.end());
            return bytes;
        }());
        if (with_agentx && header.cmd == MAIL_PING && header.src_mbox == kPeerMailbox) continue;
        check(reply < expected_replies.size());
        check(message.mtype == expected_replies[reply].mtype && message.body == expected_replies[reply].body);
        ++reply;
    }
    check(reply == expected_replies.size());
    return 0;
}
