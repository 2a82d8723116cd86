/*
 * Plays the peer's side of the mailbox exchange within the test process and starts the agent
 * programs that talk to it. Two threads block in one System V queue, each on its own message type:
 * one records the agents' mail and answers CONNECT, the other collects replies while a caller
 * waits for them. Both store what they take under mutex_ and notify changed_, on which the waiting
 * methods test their conditions. Removing the queue ends a blocked receive, for a restart as for
 * the destructor.
 */
#include "test_peer.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "test_support.h"

namespace tavtest {

namespace {

using tavpeer::PeerQueue;
using tavpeer::ReceiveStatus;

// Makes the peer queue as tavpeer does, replacing an older one; with mode
// other than 0600 and creator other than 0 (the user who makes it).
int make_queue(int mode, uid_t creator = 0) {
    if (auto old = PeerQueue::find()) old->remove();
    // The child gives up its user for good before it creates the queue, so the kernel records
    // creator as the owner. The queue outlives the child, and the parent learns its id through
    // find().
    if (creator != 0) {
        pid_t child = fork();
        if (child == 0) {
            // Raising the queue's limit takes a privilege the creator lacks;
            // that failure is of no concern here.
            int null = open("/dev/null", O_WRONLY);
            dup2(null, 2);
            if (setresuid(creator, creator, creator) != 0) _exit(1);
            _exit(PeerQueue::create() ? 0 : 1);
        }
        int status = 0;
        waitpid(child, &status, 0);
    } else if (!PeerQueue::create()) {
        throw std::runtime_error(std::string("queue: ") + strerror(errno));
    }
    auto queue = PeerQueue::find();
    if (!queue) throw std::runtime_error("no queue of that creator");
    struct msqid_ds attributes;
    if (msgctl(queue->id(), IPC_STAT, &attributes) != 0) throw std::runtime_error("IPC_STAT");
    // IPC_SET writes back the attributes just read, so owner and byte limit stay as they were and
    // only the mode changes.
    if ((attributes.msg_perm.mode & 0777) != static_cast<unsigned>(mode)) {
        attributes.msg_perm.mode = static_cast<unsigned short>(mode);
        if (msgctl(queue->id(), IPC_SET, &attributes) != 0) throw std::runtime_error("IPC_SET");
    }
    return queue->id();
}

// The marker settle() sends behind the mail it waits for.
bool is_marker(const MailHeader &header) { return header.cmd == 0 && header.src_mbox == TestPeer::kReplyType; }

}  // namespace

// The initialisers read header and length while mail is still whole; its bytes are moved out only
// afterwards.
Mail::Mail(tavpeer::Mail &&mail) : header(mail.header()), length(static_cast<long>(mail.length())) {
    bytes = std::move(mail.bytes);
}

// Text without a terminator ends with the message, and an offset at or past the end gives an empty
// string.
std::string Mail::text_at(size_t offset) const {
    if (offset >= bytes.size()) return {};
    const char *start = reinterpret_cast<const char *>(bytes.data() + offset);
    return std::string(start, strnlen(start, bytes.size() - offset));
}

// length leaves out the 8 bytes of mtype: a length of 60 gives a vector of 68 bytes.
std::vector<unsigned char> make_mail(uint64_t cmd, long length) {
    if (length < MAIL_REPLY_LEN) length = MAIL_REPLY_LEN;
    std::vector<unsigned char> bytes(sizeof(int64_t) + static_cast<size_t>(length), 0);
    MailHeader header{};
    header.cmd = cmd;
    memcpy(bytes.data(), &header, sizeof header);
    return bytes;
}

// The queue exists before either thread starts, and if make_queue throws there is no thread to
// join.
TestPeer::TestPeer(Answer answer, int mode, uid_t creator) : answer_(answer), queue_(make_queue(mode, creator)) {
    server_ = std::thread([this] { take(tavpeer::kPeerMailbox, [this](tavpeer::Mail &mail) { serve(mail); }); });
    reply_taker_ = std::thread([this] {
        take(kReplyType, [this](tavpeer::Mail &mail) {
            std::lock_guard lock(mutex_);
            replies_.emplace_back(std::move(mail));
            changed_.notify_all();
        });
    });
}

TestPeer::~TestPeer() {
    int queue;
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
        queue = queue_;
        changed_.notify_all();
    }
    // stop_ is set first, so a thread whose receive ends here finds it and returns. One that read
    // stop_ just before it was set fails on the removed queue and returns too.
    PeerQueue(queue).remove();  // ends the waits in the queue
    server_.join();
    reply_taker_.join();
}

int TestPeer::queue() {
    std::lock_guard lock(mutex_);
    return queue_;
}

// Between the removal and the new assignment queue_ still holds the old id, and the threads wait
// for it to change. Mail already recorded is kept; mail left in the old queue is lost.
void TestPeer::recreate() {
    int queue = make_queue(0600);  // removes the old queue first
    std::lock_guard lock(mutex_);
    queue_ = queue;
    changed_.notify_all();
}

void TestPeer::take(int64_t type, const std::function<void(tavpeer::Mail &)> &handle) {
    for (;;) {
        int queue;
        {
            std::unique_lock lock(mutex_);
            // Replies are taken only while someone waits for one.
            changed_.wait(lock, [&] { return stop_ || type != kReplyType || reply_waits_ > 0; });
            if (stop_) return;
            queue = queue_;
        }
        tavpeer::Mail mail;
        switch (PeerQueue(queue).receive(type, mail, true)) {
            case ReceiveStatus::received:
                handle(mail);
                break;
            case ReceiveStatus::interrupted:
            case ReceiveStatus::empty:
                break;
            case ReceiveStatus::removed:
            case ReceiveStatus::failed: {
                // Stopped, or made anew: wait for the new queue.
                std::unique_lock lock(mutex_);
                // Comparing ids covers a recreate() that finished before this thread got here: it
                // goes on at once. Without the wait the loop would spin on the dead queue.
                changed_.wait(lock, [&] { return stop_ || queue_ != queue; });
                if (stop_) return;
                break;
            }
        }
    }
}

void TestPeer::serve(tavpeer::Mail &received) {
    // A copy, because make_reply turns the original into the answer.
    Mail mail{tavpeer::Mail{received}};
    {
        // Recorded before it is answered, so an agent that got the answer
        // finds its message recorded.
        std::lock_guard lock(mutex_);
        if (is_marker(mail.header)) {
            // With markers 2 and 1 arriving in that order, settled_ stays 2 and both callers of
            // settle() are served.
            settled_ = std::max<uint64_t>(settled_, mail.header.seq_id);
            changed_.notify_all();
            return;
        }
        // Runs with mutex_ held, so a hook that calls received(), queue() or another locking
        // method would deadlock.
        if (hook_) hook_(mail);
        received_.push_back(mail);
        changed_.notify_all();
    }
    if (mail.header.cmd == MAIL_CONNECT && answer_ != Answer::Silent) {
        tavpeer::make_reply(received, tavpeer::kPeerMailbox, answer_ == Answer::Ack ? MAIL_ACK : MAIL_NAK);
        PeerQueue(queue()).send(received.bytes, true);
    }
}

void TestPeer::on_mail(std::function<void(const Mail &)> hook) {
    std::lock_guard lock(mutex_);
    hook_ = std::move(hook);
}

std::vector<Mail> TestPeer::received() {
    std::lock_guard lock(mutex_);
    return received_;
}

size_t TestPeer::count(uint64_t cmd) {
    std::lock_guard lock(mutex_);
    size_t n = 0;
    for (const Mail &mail : received_) n += mail.header.cmd == cmd;
    return n;
}

// pred also runs under mutex_ and must not call locking methods, which is why wait_count counts
// for itself instead of using count().
bool TestPeer::wait_until(const std::function<bool(const std::vector<Mail> &)> &pred, int timeout_ms) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return pred(received_); });
}

bool TestPeer::wait_count(uint64_t cmd, size_t n, int timeout_ms) {
    return wait_until(
        [&](const std::vector<Mail> &all) {
            size_t seen = 0;
            for (const Mail &mail : all) seen += mail.header.cmd == cmd;
            return seen >= n;
        },
        timeout_ms);
}

// Messages of one type leave the queue in the order sent, so once marker 3 is taken, so is all
// peer mail sent before it. A queue removed meanwhile takes the marker with it, and the wait times
// out.
bool TestPeer::settle(int timeout_ms) {
    uint64_t marker;
    int queue;
    {
        std::lock_guard lock(mutex_);
        marker = ++markers_sent_;
        queue = queue_;
    }
    std::vector<unsigned char> message = make_mail(0, MAIL_REPLY_LEN);
    MailHeader header{};
    header.mtype = tavpeer::kPeerMailbox;
    header.src_mbox = kReplyType;
    header.seq_id = static_cast<uint32_t>(marker);
    memcpy(message.data(), &header, sizeof header);
    if (!PeerQueue(queue).send(message, true)) return false;
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return settled_ >= marker; });
}

// The message keeps its cmd, while type, addresses and seq_id are overwritten. The agent's pid is
// the type it receives by; the first message gets seq_id 1000.
uint32_t TestPeer::send(pid_t agent, std::vector<unsigned char> message) {
    int queue = this->queue();
    MailHeader header;
    memcpy(&header, message.data(), sizeof header);
    header.mtype = agent;
    header.dest_mbox = queue;
    header.src_mbox = kReplyType;
    header.seq_id = next_seq_++;
    memcpy(message.data(), &header, sizeof header);
    if (!PeerQueue(queue).send(message, true)) throw std::runtime_error(std::string("msgsnd: ") + strerror(errno));
    return header.seq_id;
}

bool TestPeer::wait_reply(const std::function<bool(const Mail &)> &match, Mail &reply, int timeout_ms) {
    std::unique_lock lock(mutex_);
    ++reply_waits_;
    changed_.notify_all();
    bool found = changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] {
        // Replies that match refuses are dropped for good: a wait for 1002 discards a late 1001.
        // Two requests at once could therefore lose each other's replies.
        while (!replies_.empty()) {
            Mail first = std::move(replies_.front());
            replies_.pop_front();
            if (match(first)) {
                reply = std::move(first);
                return true;
            }
        }
        return false;
    });
    --reply_waits_;
    return found;
}

bool TestPeer::reply_within(Mail &reply, int timeout_ms) {
    return wait_reply([](const Mail &) { return true; }, reply, timeout_ms);
}

bool TestPeer::wait_connected(pid_t agent, size_t connect_count) {
    if (!wait_count(MAIL_CONNECT, connect_count)) return false;
    // Each try uses a new seq_id, so a late answer to an earlier PING does not count. The tries
    // wait at most 50 times 100 ms, 5 s in all.
    for (int attempt = 0; attempt < 50; ++attempt) {
        Mail reply;
        if (request(agent, make_mail(MAIL_PING, MAIL_REPLY_LEN), reply, 100)) return true;
    }
    return false;
}

bool TestPeer::request(pid_t agent, std::vector<unsigned char> message, Mail &reply, int timeout_ms) {
    uint32_t seq = send(agent, std::move(message));
    return wait_reply([seq](const Mail &mail) { return mail.header.seq_id == seq; }, reply, timeout_ms);
}

AgentRun start_agent(const std::string &program, const std::vector<std::string> &argv,
                     const std::vector<std::string> &env, const std::string &output, uid_t uid) {
    std::string path = self_dir() + "/" + program;
    std::shared_ptr<const ProgramCopy> copy;
    std::vector<std::string> environment = env;
    if (uid != 0) {
        copy = std::make_shared<const ProgramCopy>(path);
        path = copy->path();
        environment.insert(environment.end(), copy->environment().begin(), copy->environment().end());
    }
    Child process(argv, {.program = path,
                         .out = Output::append,
                         .err = Output::merge,
                         .out_file = output,
                         .env = environment,
                         .uid = uid});
    // process is the last member and so destroyed first: the agent has ended before its program
    // copy is released.
    return {copy, output, std::move(process)};
}

}  // namespace tavtest
