#include "test_peer.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "test_support.h"

namespace tavtest {

namespace {

constexpr int kMax = MAIL_MAX_BODY;

key_t peer_key() { return ftok("/opt/tarvos/brisa", 90915); }

// Makes the peer queue; with creator other than 0 it is created by that user.
int make_queue(int mode, uid_t creator = 0) {
    int old = msgget(peer_key(), 0);
    if (old >= 0) msgctl(old, IPC_RMID, nullptr);
    if (creator != 0) {
        pid_t child = fork();
        if (child == 0) {
            if (setresuid(creator, creator, creator) != 0) _exit(1);
            _exit(msgget(peer_key(), IPC_CREAT | IPC_EXCL | mode) < 0 ? 1 : 0);
        }
        int status = 0;
        waitpid(child, &status, 0);
        int queue = msgget(peer_key(), 0);
        if (queue < 0) throw std::runtime_error("queue of another creator");
        return queue;
    }
    int queue = msgget(peer_key(), IPC_CREAT | IPC_EXCL | mode);
    if (queue < 0) throw std::runtime_error(std::string("msgget: ") + strerror(errno));
    return queue;
}

}  // namespace

std::string Mail::text_at(size_t offset) const {
    if (offset >= bytes.size()) return {};
    const char *start = reinterpret_cast<const char *>(bytes.data() + offset);
    return std::string(start, strnlen(start, bytes.size() - offset));
}

std::vector<unsigned char> make_mail(uint64_t cmd, long length) {
    if (length < MAIL_REPLY_LEN) length = MAIL_REPLY_LEN;
    std::vector<unsigned char> bytes(sizeof(int64_t) + static_cast<size_t>(length), 0);
    MailHeader header{};
    header.cmd = cmd;
    memcpy(bytes.data(), &header, sizeof header);
    return bytes;
}

TestPeer::TestPeer(Answer answer, int mode, uid_t creator) : queue_(make_queue(mode, creator)), answer_(answer) {
    server_ = std::thread([this] { serve(); });
}

TestPeer::~TestPeer() {
    stop_ = true;
    server_.join();
    msgctl(queue_, IPC_RMID, nullptr);
}

void TestPeer::recreate() {
    queue_ = make_queue(0600);  // removes the old queue first
}

bool TestPeer::receive(long type, Mail &mail, int timeout_ms) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    std::vector<unsigned char> buffer(sizeof(int64_t) + kMax);
    for (;;) {
        int queue = queue_;
        ssize_t n = msgrcv(queue, buffer.data(), kMax, type, IPC_NOWAIT | MSG_NOERROR);
        if (n >= 0) {
            buffer.resize(sizeof(int64_t) + static_cast<size_t>(n));
            mail.bytes = buffer;
            mail.length = n;
            memcpy(&mail.header, buffer.data(), std::min(sizeof mail.header, buffer.size()));
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) return false;
        usleep(200);
    }
}

void TestPeer::serve() {
    while (!stop_) {
        Mail mail;
        if (!receive(1, mail, 20)) continue;
        {
            // Recorded before it is answered, so an agent that got the answer
            // finds its message recorded.
            std::lock_guard lock(mutex_);
            if (hook_) hook_(mail);
            received_.push_back(mail);
            changed_.notify_all();
        }
        if (mail.header.cmd == MAIL_CONNECT && answer_ != Answer::Silent) {
            std::vector<unsigned char> answer = make_mail(0, MAIL_REPLY_LEN);
            MailHeader header{};
            header.mtype = mail.header.src_mbox;
            header.dest_mbox = queue_;
            header.src_mbox = 1;
            header.seq_id = mail.header.seq_id;
            header.cmd = answer_ == Answer::Ack ? MAIL_ACK : MAIL_NAK;
            memcpy(answer.data(), &header, sizeof header);
            msgsnd(queue_, answer.data(), MAIL_REPLY_LEN, 0);
        }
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

uint32_t TestPeer::send(pid_t agent, std::vector<unsigned char> message) {
    MailHeader header;
    memcpy(&header, message.data(), sizeof header);
    header.mtype = agent;
    header.dest_mbox = queue_;
    header.src_mbox = kReplyType;
    header.seq_id = next_seq_++;
    memcpy(message.data(), &header, sizeof header);
    if (msgsnd(queue_, message.data(), message.size() - sizeof(int64_t), 0) != 0)
        throw std::runtime_error(std::string("msgsnd: ") + strerror(errno));
    return header.seq_id;
}

bool TestPeer::reply_within(Mail &reply, int timeout_ms) { return receive(kReplyType, reply, timeout_ms); }

bool TestPeer::wait_connected(pid_t agent, size_t connect_count) {
    if (!wait_count(MAIL_CONNECT, connect_count)) return false;
    for (int attempt = 0; attempt < 50; ++attempt) {
        Mail reply;
        if (request(agent, make_mail(MAIL_PING, MAIL_REPLY_LEN), reply, 100)) return true;
    }
    return false;
}

bool TestPeer::request(pid_t agent, std::vector<unsigned char> message, Mail &reply, int timeout_ms) {
    uint32_t seq = send(agent, std::move(message));
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (std::chrono::steady_clock::now() < deadline) {
        if (!receive(kReplyType, reply, 50)) continue;
        if (reply.header.seq_id == seq) return true;
    }
    return false;
}

AgentRun start_agent(const std::string &program, const std::vector<std::string> &argv,
                     const std::vector<std::string> &env, const std::string &output, uid_t uid) {
    std::string path = self_dir() + "/" + program;
    AgentRun run;
    run.output = output;
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork");
    if (pid == 0) {
        int fd = open(output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        dup2(fd, 1);
        dup2(fd, 2);
        if (fd > 2) close(fd);
        for (const auto &kv : env) putenv(strdup(kv.c_str()));
        std::vector<char *> args;
        for (const auto &a : argv) args.push_back(const_cast<char *>(a.c_str()));
        args.push_back(nullptr);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        if (uid != 0 && setresuid(uid, uid, uid) != 0) _exit(126);
        execv(path.c_str(), args.data());
        _exit(127);
    }
    run.pid = pid;
    return run;
}

int wait_agent(pid_t pid, int timeout_ms) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        int status = 0;
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        if (r < 0) return -2;
        if (std::chrono::steady_clock::now() >= deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        usleep(500);
    }
}

bool eventually(const std::function<bool()> &pred, int timeout_ms) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!pred()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        usleep(1000);
    }
    return true;
}

bool wait_handler(pid_t pid, int signal_number, int timeout_ms) {
    return eventually(
        [&] {
            std::ifstream status("/proc/" + std::to_string(pid) + "/status");
            std::string line;
            while (std::getline(status, line)) {
                if (line.rfind("SigCgt:", 0) != 0) continue;
                unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
                return ((mask >> (signal_number - 1)) & 1) != 0;
            }
            return false;
        },
        timeout_ms);
}

bool wait_in_syscall(pid_t pid, long number, int timeout_ms) {
    return eventually(
        [&] {
            std::ifstream in("/proc/" + std::to_string(pid) + "/syscall");
            long seen = -1;
            return static_cast<bool>(in >> seen) && seen == number;
        },
        timeout_ms);
}

}  // namespace tavtest
