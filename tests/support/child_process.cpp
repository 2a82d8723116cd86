#include "child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <utility>

extern char **environ;

namespace tavtest {
namespace {

// Through syscall: the C library's declarations of these lack C linkage in
// Debian 12. A pidfd is close-on-exec.
int pidfd_open(pid_t pid) { return static_cast<int>(syscall(SYS_pidfd_open, pid, 0)); }
int pidfd_send_signal(int pidfd, int number) {
    return static_cast<int>(syscall(SYS_pidfd_send_signal, pidfd, number, nullptr, 0));
}

long long now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

long long deadline_after(int timeout_ms) { return timeout_ms < 0 ? -1 : now_ms() + timeout_ms; }

// What poll may wait until deadline_ms: -1 for no limit.
int poll_timeout(long long deadline_ms) {
    if (deadline_ms < 0) return -1;
    return static_cast<int>(std::clamp<long long>(deadline_ms - now_ms(), 0, 1 << 30));
}

// Exit status, or 128 + the signal, from what waitid says of an ended child.
int status_of(const siginfo_t &info) { return info.si_code == CLD_EXITED ? info.si_status : 128 + info.si_status; }

// waitid on a pidfd for the end of its process: 1 when it ended (status in
// *status), 0 when it still runs (only without wait), -1 when it is no child
// of this process (any more).
int wait_pidfd(int pidfd, bool wait, int *status) {
    siginfo_t info{};
    int r;
    while ((r = waitid(P_PIDFD, static_cast<id_t>(pidfd), &info, WEXITED | (wait ? 0 : WNOHANG))) < 0 &&
           errno == EINTR) {
    }
    if (r < 0) return -1;
    if (info.si_pid == 0) return 0;
    *status = status_of(info);
    return 1;
}

// Waits until pidfd is readable (its process has ended) or deadline_ms passes.
bool wait_readable(int pidfd, long long deadline_ms) {
    pollfd p{pidfd, POLLIN, 0};
    int r;
    while ((r = poll(&p, 1, poll_timeout(deadline_ms))) < 0 && errno == EINTR) {
    }
    return r > 0;
}

// The program execve runs for name: itself when it has a slash, else the first
// executable file of that name in PATH (or name, which exec then fails on).
std::string program_path(const std::string &name) {
    if (name.find('/') != std::string::npos) return name;
    const char *path = std::getenv("PATH");
    std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
    for (std::size_t at = 0; at <= dirs.size();) {
        std::size_t end = std::min(dirs.find(':', at), dirs.size());
        std::string dir = end > at ? dirs.substr(at, end - at) : ".";
        std::string candidate = dir + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
        at = end + 1;
    }
    return name;
}

// This process's environment with entries put in place of those of their names.
std::vector<std::string> environment_with(const std::vector<std::string> &entries) {
    auto name_of = [](const std::string &entry) { return entry.substr(0, entry.find('=')); };
    std::vector<std::string> all;
    for (char **e = environ; e != nullptr && *e != nullptr; ++e) {
        std::string entry = *e;
        bool replaced = std::any_of(entries.begin(), entries.end(),
                                    [&](const std::string &mine) { return name_of(mine) == name_of(entry); });
        if (!replaced) all.push_back(std::move(entry));
    }
    all.insert(all.end(), entries.begin(), entries.end());
    return all;
}

std::vector<char *> pointers_to(std::vector<std::string> &texts) {
    std::vector<char *> pointers;
    for (std::string &text : texts) pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

[[noreturn]] void fail(const std::string &what) {
    throw std::runtime_error("child process: " + what + ": " + std::strerror(errno));
}

// Descriptors closed at the end of the scope unless taken.
struct Descriptors {
    std::vector<int> fds;
    ~Descriptors() {
        for (int fd : fds) close(fd);
    }
    int keep(int fd, const std::string &what) {
        if (fd < 0) fail(what);
        fds.push_back(fd);
        return fd;
    }
    int take(int fd) {
        fds.erase(std::remove(fds.begin(), fds.end(), fd), fds.end());
        return fd;
    }
};

// Where the child's stream goes as a descriptor of this process (given to the
// child as its fd), and the read end of a pipe for this process; -1 for none.
struct Stream {
    int child_fd = -1, read_fd = -1;
};

Stream open_stream(Output where, const std::string &file, int pipe_bytes, Descriptors &fds) {
    Stream stream;
    switch (where) {
        case Output::inherit:
        case Output::merge:
            break;
        case Output::null:
            stream.child_fd = fds.keep(open("/dev/null", O_WRONLY | O_CLOEXEC), "/dev/null");
            break;
        case Output::file:
        case Output::append:
            stream.child_fd = fds.keep(
                open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (where == Output::file ? O_TRUNC : O_APPEND), 0644),
                file);
            break;
        case Output::pipe: {
            int ends[2];
            if (pipe2(ends, O_CLOEXEC) != 0) fail("pipe");
            stream.read_fd = fds.keep(ends[0], "pipe");
            stream.child_fd = fds.keep(ends[1], "pipe");
            if (pipe_bytes != 0 && fcntl(ends[0], F_SETPIPE_SZ, pipe_bytes) < 0) fail("F_SETPIPE_SZ");
            break;
        }
    }
    return stream;
}

// In the child: fd as its descriptor target, inherited through exec.
bool put_at(int fd, int target) {
    if (fd < 0) return true;
    if (fd == target) return fcntl(fd, F_SETFD, 0) == 0;
    return dup2(fd, target) == target;
}

}  // namespace

Child::Child(const std::vector<std::string> &argv, const ChildOptions &options) {
    if (argv.empty()) throw std::invalid_argument("child process: no program");
    // Everything the child uses is made here: between fork and exec it only
    // makes system calls.
    std::string path = program_path(options.program.empty() ? argv[0] : options.program);
    std::vector<std::string> args = argv, env = environment_with(options.env);
    std::vector<char *> arg_pointers = pointers_to(args), env_pointers = pointers_to(env);
    Descriptors fds;
    Stream out = open_stream(options.out, options.out_file, options.pipe_bytes, fds);
    Stream err = open_stream(options.err, options.err_file, options.pipe_bytes, fds);
    const bool merge = options.err == Output::merge;
    sigset_t no_signals;
    sigemptyset(&no_signals);

    pid_t pid = fork();
    if (pid < 0) fail("fork");
    if (pid == 0) {
        sigprocmask(SIG_SETMASK, &no_signals, nullptr);
        bool placed = put_at(out.child_fd, 1) && (merge ? dup2(1, 2) == 2 : put_at(err.child_fd, 2));
        if (!placed) _exit(127);
        if (options.uid != 0 && setresuid(options.uid, options.uid, options.uid) != 0) _exit(126);
        execve(path.c_str(), arg_pointers.data(), env_pointers.data());
        _exit(127);
    }
    pid_ = pid;
    pidfd_ = pidfd_open(pid);
    if (pidfd_ < 0) {
        int error = errno;
        kill(pid, SIGKILL);
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        errno = error;
        fail("pidfd_open");
    }
    if (out.read_fd >= 0) out_.fd = fds.take(out.read_fd);
    if (err.read_fd >= 0) err_.fd = fds.take(err.read_fd);
}

Child::~Child() { release(); }

Child::Child(Child &&other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      pidfd_(std::exchange(other.pidfd_, -1)),
      status_(std::exchange(other.status_, -1)),
      out_{std::exchange(other.out_.fd, -1), std::move(other.out_.text)},
      err_{std::exchange(other.err_.fd, -1), std::move(other.err_.text)},
      seen_(std::move(other.seen_)),
      line_at_(std::exchange(other.line_at_, 0)) {}

Child &Child::operator=(Child &&other) noexcept {
    if (this != &other) {
        release();
        pid_ = std::exchange(other.pid_, -1);
        pidfd_ = std::exchange(other.pidfd_, -1);
        status_ = std::exchange(other.status_, -1);
        out_ = {std::exchange(other.out_.fd, -1), std::move(other.out_.text)};
        err_ = {std::exchange(other.err_.fd, -1), std::move(other.err_.text)};
        seen_ = std::move(other.seen_);
        line_at_ = std::exchange(other.line_at_, 0);
    }
    return *this;
}

void Child::release() {
    if (pidfd_ >= 0 && status_ == -1) {
        pidfd_send_signal(pidfd_, SIGKILL);
        reap(true);
    }
    for (int *fd : {&pidfd_, &out_.fd, &err_.fd}) {
        if (*fd >= 0) close(*fd);
        *fd = -1;
    }
}

bool Child::pump(long long deadline_ms, bool with_exit) {
    pollfd polled[3];
    Pipe *pipes[2] = {};
    nfds_t count = 0;
    for (Pipe *pipe : {&out_, &err_}) {
        if (pipe->fd < 0) continue;
        pipes[count] = pipe;
        polled[count++] = {pipe->fd, POLLIN, 0};
    }
    const nfds_t pipe_count = count;
    if (with_exit && status_ == -1 && pidfd_ >= 0) polled[count++] = {pidfd_, POLLIN, 0};
    if (count == 0) return false;
    int r;
    while ((r = poll(polled, count, poll_timeout(deadline_ms))) < 0 && errno == EINTR) {
    }
    if (r <= 0) return false;
    for (nfds_t i = 0; i < pipe_count; ++i) {
        if (polled[i].revents == 0) continue;
        char chunk[65536];
        ssize_t n;
        while ((n = read(pipes[i]->fd, chunk, sizeof chunk)) < 0 && errno == EINTR) {
        }
        if (n > 0) {
            pipes[i]->text.append(chunk, static_cast<std::size_t>(n));
        } else {  // the end, or a pipe that cannot be read any more
            close(pipes[i]->fd);
            pipes[i]->fd = -1;
        }
    }
    return true;
}

bool Child::read_some(int timeout_ms) {
    long long deadline = deadline_after(timeout_ms);
    const std::size_t before = out_.text.size() + err_.text.size();
    while (out_.text.size() + err_.text.size() == before)
        if (!pump(deadline, false)) return false;
    return true;
}

bool Child::wait_output(const std::function<bool(const std::string &)> &done, int timeout_ms) {
    long long deadline = deadline_after(timeout_ms);
    while (!done(out_.text))
        if (!pump(deadline, false)) return done(out_.text);
    return true;
}

bool Child::read_to_end(int timeout_ms) {
    long long deadline = deadline_after(timeout_ms);
    while (out_.fd >= 0 || err_.fd >= 0)
        if (!pump(deadline, false)) return false;
    return true;
}

std::string Child::wait_line(const std::string &text, int timeout_ms) {
    long long deadline = deadline_after(timeout_ms);
    for (;;) {
        std::size_t end;
        while ((end = out_.text.find('\n', line_at_)) != std::string::npos) {
            std::string line = out_.text.substr(line_at_, end - line_at_);
            seen_.append(out_.text, line_at_, end + 1 - line_at_);
            line_at_ = end + 1;
            if (line.find(text) != std::string::npos) return line;
        }
        if (!pump(deadline, false)) return "";
    }
}

bool Child::wait_seen(const std::function<bool(const std::string &)> &done, int timeout_ms) {
    long long deadline = deadline_after(timeout_ms);
    for (;;) {
        std::size_t end = out_.text.rfind('\n');
        if (end != std::string::npos && end >= line_at_) {
            seen_.append(out_.text, line_at_, end + 1 - line_at_);
            line_at_ = end + 1;
        }
        if (done(seen_)) return true;
        if (!pump(deadline, false)) return false;
    }
}

bool Child::signal(int number) { return status_ == -1 && pidfd_ >= 0 && pidfd_send_signal(pidfd_, number) == 0; }

bool Child::reap(bool wait) {
    if (status_ != -1) return true;
    if (pidfd_ < 0) return false;
    int result = wait_pidfd(pidfd_, wait, &status_);
    if (result < 0) status_ = -2;
    return result != 0;
}

bool Child::ended() { return reap(false); }

int Child::wait_exit(int timeout_ms) {
    long long deadline = deadline_after(timeout_ms);
    while (!reap(false))
        if (!pump(deadline, true) && !reap(false)) return -1;
    take_rest();
    return status_;
}

int Child::stop(int number, int timeout_ms) {
    if (status_ == -1) {
        signal(number);
        if (wait_exit(timeout_ms) == -1) {
            signal(SIGKILL);
            reap(true);
        }
    }
    take_rest();
    return status_;
}

void Child::take_rest() {
    while (pump(now_ms(), false)) {
    }
}

int wait_child(pid_t pid, int timeout_ms) {
    int pidfd = pidfd_open(pid);
    if (pidfd < 0) {  // no process of that number: at most an unreaped child
        siginfo_t info{};
        if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG) == 0 && info.si_pid == pid)
            return status_of(info);
        return -2;
    }
    int status = -2;
    if (!wait_readable(pidfd, deadline_after(timeout_ms))) {
        pidfd_send_signal(pidfd, SIGKILL);
        wait_pidfd(pidfd, true, &status);
        status = -1;
    } else if (wait_pidfd(pidfd, true, &status) < 0) {
        status = -2;
    }
    close(pidfd);
    return status;
}

}  // namespace tavtest
