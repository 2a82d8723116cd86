// Running a shell command and capturing the start of its output.
#include "util/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "util/descriptor_io.h"
#include "util/raii.h"

extern char **environ;

namespace {

constexpr int kCloseWaitMs = 5000;  // how long the command may run on after its output

bool reaped(pid_t pid) {
    int status;
    for (;;) {
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) return true;
        if (r == 0) return false;
        if (errno != EINTR) return true;  // ECHILD: reaped elsewhere (SIGCHLD ignored)
    }
}

// Waits up to kCloseWaitMs for the command, then ends it and its group.
void finish(pid_t pid) {
    tav::UniqueFd pidfd(static_cast<int>(syscall(SYS_pidfd_open, pid, 0)));
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kCloseWaitMs);
    while (!reaped(pid)) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            kill(-pid, SIGKILL);
            kill(pid, SIGKILL);
            while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
            }
            return;
        }
        if (pidfd) {
            struct pollfd p = {pidfd.get(), POLLIN, 0};
            poll(&p, 1, static_cast<int>(left.count()));
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
}

}  // namespace

namespace tav {

std::optional<CommandOutput> CommandOutput::start(const char *command) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
    UniqueFd reader(fds[0]), writer(fds[1]);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, writer.get(), STDOUT_FILENO);
    posix_spawnattr_init(&attributes);
    // Its own process group, so that a command left running can be ended whole;
    // default SIGPIPE, so that it stops when its output is no longer read.
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF);

    pid_t pid;
    char sh[] = "sh", dash_c[] = "-c";
    char *argv[] = {sh, dash_c, const_cast<char *>(command), nullptr};
    int failed = posix_spawn(&pid, "/bin/sh", &actions, &attributes, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (failed != 0) {
        errno = failed;
        return std::nullopt;
    }
    return CommandOutput(std::move(reader), pid);
}

CommandOutput::CommandOutput(CommandOutput &&other) noexcept
    : output_(std::move(other.output_)), pid_(std::exchange(other.pid_, -1)) {}

CommandOutput::~CommandOutput() {
    output_.reset();
    if (pid_ > 0) finish(pid_);
}

bool run_command(const char *command, char *output, uint32_t &length) {
    auto running = CommandOutput::start(command);
    if (!running) return false;
    uint32_t room = length;
    uint32_t got = 0;
    if (room > 0) {
        output[0] = '\0';
        got = static_cast<uint32_t>(read_up_to(running->fd(), output, room - 1));
        output[got] = '\0';
    }
    length = got;
    return true;
}

}  // namespace tav
