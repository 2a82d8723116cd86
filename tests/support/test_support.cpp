/*
 * Gives the tests their files, temporary directories, captured output, child processes and polling
 * on /proc. Commands go through run, which hands them to a Child and collects status and both
 * outputs; the intruder's commands take the same path after as_intruder has put a setpriv prefix
 * before them. The wait functions share one loop, eventually, and differ only in the condition
 * they give it.
 */
#include "test_support.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "child_process.h"

namespace tavtest {

// A file that cannot be opened gives an empty string, the same as an empty file, so callers can
// poll a log before it exists.
std::string read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

void write_file(const std::string &path, const std::string &content, int mode) {
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        if (!out) throw std::runtime_error("cannot write " + path);
        out << content;
    }
    // Setting the mode after the stream has closed makes it independent of the umask, and applies
    // it to a file that already existed.
    chmod(path.c_str(), static_cast<mode_t>(mode));
}

bool exists(const std::string &path) {
    struct stat st;
    // lstat does not follow links, so a dangling symbolic link still exists here.
    return lstat(path.c_str(), &st) == 0;
}

TempDir::TempDir(const std::string &parent) {
    std::string pattern = parent + "/tavtest.XXXXXX";
    // mkdtemp writes the chosen name over the X's, so it needs a writable buffer ending in a zero
    // byte.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) == nullptr) throw std::runtime_error("mkdtemp " + pattern);
    path_ = buffer.data();
}

TempDir::~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::string capture_fd(int fd, const std::function<void()> &fn) {
    // Text already buffered in stdio must leave for the real fd first, or it would turn up in the
    // capture.
    fflush(nullptr);
    char name[] = "/tmp/tavcapture.XXXXXX";
    int file = mkstemp(name);
    unlink(name);
    int saved = dup(fd);
    dup2(file, fd);
    fn();
    // What fn left in stdio buffers has to reach the file before fd is restored.
    fflush(nullptr);
    dup2(saved, fd);
    close(saved);
    std::string text;
    lseek(file, 0, SEEK_SET);
    char chunk[4096];
    ssize_t n;
    while ((n = read(file, chunk, sizeof chunk)) > 0) text.append(chunk, static_cast<size_t>(n));
    close(file);
    return text;
}

Result run(const std::vector<std::string> &argv, int timeout_ms, const std::vector<std::string> &extra_env) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    Child child(argv, {.out = Output::pipe, .err = Output::pipe, .env = extra_env});
    child.read_to_end(timeout_ms);
    // Reading and waiting share one deadline. Rounding up keeps a last fraction: 0.6 ms left
    // becomes 1, not 0.
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (child.wait_exit(std::max(0, static_cast<int>(left.count()))) == -1) child.stop(SIGKILL, -1);
    return {child.status(), child.output(), child.errors()};
}

std::string self_dir() { return std::filesystem::read_symlink("/proc/self/exe").parent_path().string(); }

std::vector<std::string> as_intruder(const std::vector<std::string> &argv) {
    std::vector<std::string> full = {"setpriv", "--reuid=" + std::to_string(kIntruderUid),
                                     "--regid=" + std::to_string(kIntruderGid), "--clear-groups", "--"};
    full.insert(full.end(), argv.begin(), argv.end());
    return full;
}

Result run_as_intruder(const std::string &command) { return run(as_intruder({"/bin/sh", "-c", command})); }

std::string shared_object_of(const void *address) {
    Dl_info info;
    if (dladdr(address, &info) == 0 || info.dli_fname == nullptr) throw std::runtime_error("dladdr");
    return info.dli_fname;
}

// The condition is tested before the clock, so it runs at least once even with a timeout of 0.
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
                // Signal n is bit n - 1 of the hexadecimal mask: SIGTERM, 15, is bit 14, or
                // 0x4000.
                return ((mask >> (signal_number - 1)) & 1) != 0;
            }
            return false;
        },
        timeout_ms);
}

bool wait_in_syscall(pid_t pid, long number, int timeout_ms) {
    return eventually([&] { return in_syscall(pid, number); }, timeout_ms);
}

bool wait_not_pending(pid_t pid, int signal_number, int timeout_ms) {
    return eventually([&] { return !signal_pending(pid, signal_number); }, timeout_ms);
}

}  // namespace tavtest
