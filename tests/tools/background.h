// A program started in the background for the tests of the tools, with its
// output (standard output and error together) read line by line.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tavtest {

// A program running in the background whose output is read line by line.
class Background {
public:
    // pipe_bytes, when not 0, sets the size of the output pipe (F_SETPIPE_SZ,
    // a page at least): a program that writes more than that before it is
    // read waits in write.
    explicit Background(const std::vector<std::string> &argv, int pipe_bytes = 0) {
        int out[2];
        if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        if (pipe_bytes != 0 && fcntl(out[0], F_SETPIPE_SZ, pipe_bytes) < 0) throw std::runtime_error("F_SETPIPE_SZ");
        pid_ = fork();
        if (pid_ == 0) {
            dup2(out[1], 1);
            dup2(out[1], 2);
            std::vector<char *> args;
            for (const auto &a : argv) args.push_back(const_cast<char *>(a.c_str()));
            args.push_back(nullptr);
            execv(args[0], args.data());
            _exit(127);
        }
        close(out[1]);
        fd_ = out[0];
    }
    ~Background() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            wait_exit();
        }
        close(fd_);
    }
    pid_t pid() const { return pid_; }

    // The first line (from those not yet returned) that contains text.
    std::string wait_line(const std::string &text, int timeout_ms = 10000) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        for (;;) {
            std::size_t end;
            while ((end = buffer_.find('\n')) != std::string::npos) {
                std::string line = buffer_.substr(0, end);
                buffer_.erase(0, end + 1);
                seen_ += line + "\n";
                if (line.find(text) != std::string::npos) return line;
            }
            if (!read_more(deadline)) return "";
        }
    }
    // Reads lines until done holds for all lines seen so far; false when the
    // output ends or timeout_ms pass first. A line returned by wait_line
    // counts as seen.
    bool wait_seen(const std::function<bool(const std::string &)> &done, int timeout_ms = 10000) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        for (;;) {
            std::size_t end = buffer_.rfind('\n');
            if (end != std::string::npos) {
                seen_ += buffer_.substr(0, end + 1);
                buffer_.erase(0, end + 1);
            }
            if (done(seen_)) return true;
            if (!read_more(deadline)) return false;
        }
    }
    const std::string &seen() const { return seen_; }

    // Exit status, or 128 + signal.
    int wait_exit() {
        int status = 0;
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    int stop() {
        kill(pid_, SIGTERM);
        return wait_exit();
    }

private:
    // Waits for more output until deadline; false when none came or it ended.
    bool read_more(std::chrono::steady_clock::time_point deadline) {
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0) return true;  // the deadline decides
        char chunk[4096];
        ssize_t n = read(fd_, chunk, sizeof chunk);
        if (n <= 0) return false;
        buffer_.append(chunk, static_cast<std::size_t>(n));
        return true;
    }

    pid_t pid_ = -1;
    int fd_ = -1;
    std::string buffer_, seen_;
};

}  // namespace tavtest
