#include "peer_lock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "agent/mailbox.h"
#include "util/raii.h"

namespace tavpeer {
namespace {

// The bytes of the lock file that the two locks hold.
constexpr off_t kServingByte = 0;
constexpr off_t kRoomByte = 1;

struct LockFile {
    int fd = -1;
    std::string error;
};

std::string reason(const char *what) { return std::string(what) + ": " + std::strerror(errno); }

LockFile open_lock_file() {
    tav::UniqueFd dir(open(tav::kPeerKeyPath, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat st {};
    if (!dir || fstat(dir.get(), &st) != 0) return {-1, reason(tav::kPeerKeyPath)};
    // Another user who may write the directory could put a link or a file of
    // his own in the lock's place.
    if (st.st_uid != 0 && st.st_uid != geteuid())
        return {-1, std::string(tav::kPeerKeyPath) + " belongs to uid " + std::to_string(st.st_uid)};
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
        return {-1, std::string(tav::kPeerKeyPath) + " may be written by group or others (mode " + mode + ")"};
    }
    // O_NONBLOCK: a FIFO in the lock's place must not hold the open.
    tav::UniqueFd fd(openat(dir.get(), kLockName, O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
    if (!fd || fstat(fd.get(), &st) != 0) return {-1, reason(lock_path().c_str())};
    if (!S_ISREG(st.st_mode) || st.st_uid != geteuid() || st.st_nlink != 1)
        return {-1, lock_path() + " is not a plain file of uid " + std::to_string(geteuid()) + " with one name"};
    // Whoever may open it may lock it, and keep a serve from starting.
    if ((st.st_mode & 077) != 0 && fchmod(fd.get(), 0600) != 0) return {-1, reason(lock_path().c_str())};
    return {fd.release(), ""};
}

const LockFile &lock_file() {
    static const LockFile file = open_lock_file();
    return file;
}

struct flock byte_lock(short type, off_t byte) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = byte;
    lock.l_len = 1;
    return lock;
}

// A record lock (F_SETLK, not an open file description's): F_GETLK then
// names the process that holds it.
ServeClaim claim(bool wait) {
    ServeClaim result;
    const LockFile &file = lock_file();
    if (file.fd < 0) {
        result.error = file.error;
        return result;
    }
    for (;;) {
        struct flock lock = byte_lock(F_WRLCK, kServingByte);
        if (fcntl(file.fd, wait ? F_SETLKW : F_SETLK, &lock) == 0) {
            result.held = true;
            return result;
        }
        if (errno == EINTR) {
            result.interrupted = true;
            return result;
        }
        struct flock holder = byte_lock(F_WRLCK, kServingByte);
        if ((errno != EAGAIN && errno != EACCES) || fcntl(file.fd, F_GETLK, &holder) != 0) {
            result.error = reason(lock_path().c_str());
            return result;
        }
        if (holder.l_type != F_UNLCK) {
            result.holder = holder.l_pid;
            return result;
        }
        // Let go of just now: try again.
    }
}

}  // namespace

std::string lock_path() { return std::string(tav::kPeerKeyPath) + "/" + kLockName; }

ServeClaim claim_serving() { return claim(false); }

ServeClaim wait_serving() { return claim(true); }

// An open file description's lock, so that taking it and letting it go never
// touches the serving byte's record lock. (One process takes it on one thread
// at a time: its threads would share the description, and the lock.)
QueueRoomLock::QueueRoomLock(bool until_signal) {
    const LockFile &file = lock_file();
    if (file.fd < 0) return;
    struct flock lock = byte_lock(F_WRLCK, kRoomByte);
    int result;
    while ((result = fcntl(file.fd, F_OFD_SETLKW, &lock)) != 0 && errno == EINTR && !until_signal) {
    }
    held_ = result == 0;
    interrupted_ = result != 0 && errno == EINTR;
}

QueueRoomLock::~QueueRoomLock() {
    if (!held_) return;
    int saved = errno;
    struct flock lock = byte_lock(F_UNLCK, kRoomByte);
    // Cannot fail on the descriptor that took it; and the process's end
    // lets it go in any case.
    [[maybe_unused]] int ignored = fcntl(lock_file().fd, F_OFD_SETLK, &lock);
    errno = saved;
}

}  // namespace tavpeer
