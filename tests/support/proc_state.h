// What /proc says of a process the tests wait on: the system call it sleeps
// in, and whether a signal is pending for it. Header-only, so that the
// benchmarks can use it without the rest of test support.
#pragma once

#include <sys/types.h>

#include <fstream>
#include <iterator>
#include <string>

namespace tavtest {

// Whether pid sleeps in the system call number (from /proc/<pid>/syscall).
inline bool in_syscall(pid_t pid, long number) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/syscall");
    long seen = -1;
    return static_cast<bool>(in >> seen) && seen == number;
}

// Whether signal_number is pending for pid, for its thread or the process.
inline bool signal_pending(pid_t pid, int signal_number) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("SigPnd:", 0) != 0 && line.rfind("ShdPnd:", 0) != 0) continue;
        if ((std::stoull(line.substr(7), nullptr, 16) >> (signal_number - 1)) & 1) return true;
    }
    return false;
}

// Whether pid stands stopped by a signal (state T in /proc/<pid>/stat). A
// SIGSTOP takes effect only when the process is next scheduled, so a test
// that must meet it stopped waits for this after the kill.
inline bool stopped(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::size_t end = stat.rfind(')');
    return end != std::string::npos && end + 2 < stat.size() && stat[end + 2] == 'T';
}

}  // namespace tavtest
