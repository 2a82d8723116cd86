// Helpers shared by the tests: files, temporary directories, child processes,
// and capture of what a call writes to a standard stream.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include "proc_state.h"

namespace tavtest {

std::string read_file(const std::string &path);
void write_file(const std::string &path, const std::string &content, int mode = 0644);
bool exists(const std::string &path);

// A fresh directory, removed with everything in it at the end of the scope.
class TempDir {
public:
    explicit TempDir(const std::string &parent = "/tmp");
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    const std::string &path() const { return path_; }
    std::string operator/(const std::string &name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// What fd 1 or 2 received while fn ran.
std::string capture_fd(int fd, const std::function<void()> &fn);

struct Result {
    int status = -1;  // exit status, or 128 + signal
    std::string out, err;
};

// Runs argv to its end (killed after timeout_ms) and collects its output.
Result run(const std::vector<std::string> &argv, int timeout_ms = 20000,
           const std::vector<std::string> &extra_env = {});

// Path of the directory holding the running test executable.
std::string self_dir();

// The second user of the attacks: an unprivileged user that owns nothing of
// the agents'. Commands run as him through setpriv, with no other groups.
constexpr uid_t kIntruderUid = 1000;
constexpr gid_t kIntruderGid = 1000;
// argv as the intruder runs it.
std::vector<std::string> as_intruder(const std::vector<std::string> &argv);
// A shell command run to its end as the intruder.
Result run_as_intruder(const std::string &command);

// The path of the shared object holding an address.
std::string shared_object_of(const void *address);

// Waits on a process's state as /proc shows it. Waits until the process pid
// has its handler for signal installed.
bool wait_handler(pid_t pid, int signal_number, int timeout_ms = 5000);
// Waits until pid sleeps in the system call number (from /proc/<pid>/syscall).
bool wait_in_syscall(pid_t pid, long number, int timeout_ms = 5000);
// Waits until signal is no longer pending for pid: taken, or ignored.
bool wait_not_pending(pid_t pid, int signal_number, int timeout_ms = 5000);
// Polls pred every millisecond until it holds; false on timeout.
bool eventually(const std::function<bool()> &pred, int timeout_ms = 5000);

}  // namespace tavtest
