// Files for the fuzz targets and their seed writers: a scratch directory of
// the process, whole files written in one go, output gathered in a memory
// file, kernel settings read, the agent log kept quiet, and the fixed paths
// of the peer's queue kept private.
#pragma once

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "agent/mailbox.h"
#include "tavcommon.h"

namespace fuzzfiles {

// A private directory made on first use, for the files a target reads back;
// removed with what it holds when the process exits normally.
inline const std::string &scratch_dir() {
    static const std::string dir = [] {
        char name[] = "/tmp/tavfuzz.XXXXXX";
        if (mkdtemp(name) == nullptr) abort();
        return std::string(name);
    }();
    static const bool cleanup = atexit([] {
                                    std::error_code ignored;
                                    std::filesystem::remove_all(dir, ignored);
                                }) == 0;
    (void)cleanup;
    return dir;
}

// Sends the agent log to /dev/null: the messages about bad input would
// otherwise fill the fuzzer's log.
inline void quiet_agent_log() {
    if (tavlogfp == nullptr) tavlogfp = fopen("/dev/null", "w");
}

// Puts the process into IPC and mount namespaces of its own, when it may: its
// queues go with it however it ends, and the directory the agents' queue is
// keyed by, when the machine has one, is an empty one of its own, so that
// tavpeer's lock file there (peer_lock.h) is never the machine's. False when
// it may not (it is not root): it then stays in the machine's namespaces,
// where it cannot make a file in root's directory either.
inline bool private_namespaces() {
    if (unshare(CLONE_NEWIPC | CLONE_NEWNS) != 0) return false;
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) abort();
    struct stat st;
    if (stat(tav::kPeerKeyPath, &st) == 0 && mount("tavfuzz", tav::kPeerKeyPath, "tmpfs", 0, "mode=0755") != 0) abort();
    return true;
}

// The corpus directory a seed writer is given as its one argument; with any
// other arguments it says how to call it and ends with status 2.
inline std::string corpus_dir(int argc, char **argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: %s corpus-directory\n", argv[0]);
        exit(2);
    }
    return argv[1];
}

inline bool write(const std::string &path, const void *bytes, size_t size) {
    FILE *out = fopen(path.c_str(), "wb");
    if (out == nullptr) return false;
    bool ok = size == 0 || fwrite(bytes, 1, size, out) == size;
    return fclose(out) == 0 && ok;
}

inline bool write(const std::string &path, const std::string &bytes) { return write(path, bytes.data(), bytes.size()); }

// A kernel setting under /proc/sys/kernel (msgmax, msgmnb), 0 when unread.
inline unsigned long kernel_setting(const char *name) {
    std::ifstream file(std::string("/proc/sys/kernel/") + name);
    unsigned long value = 0;
    file >> value;
    return value;
}

// What was written to a file that stands for an output stream (a memory file
// under standard output or error) since the last call: the file is emptied.
inline std::string take_written(int fd) {
    std::string text;
    char buffer[4096];
    for (off_t at = 0;;) {
        ssize_t n = pread(fd, buffer, sizeof buffer, at);
        if (n < 0) abort();
        if (n == 0) break;
        text.append(buffer, static_cast<size_t>(n));
        at += n;
    }
    if (ftruncate(fd, 0) != 0 || lseek(fd, 0, SEEK_SET) != 0) abort();
    return text;
}

}  // namespace fuzzfiles
