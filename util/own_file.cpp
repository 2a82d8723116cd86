#include "util/own_file.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tav {

static_assert(sizeof(struct stat) == 144, "the kernel's struct stat of x86-64");

std::optional<struct stat> own_regular_file(int fd) {
    struct stat status;
    // The fstat system call itself: the C library's fstat is newfstatat of an
    // empty path relative to fd, whose extra steps cost each log_data a few
    // per cent. On x86-64 the kernel's record is the C library's struct stat.
    if (syscall(SYS_fstat, fd, &status) != 0) return std::nullopt;
    if (!S_ISREG(status.st_mode)) {
        errno = EINVAL;
        return std::nullopt;
    }
    if (status.st_nlink != 1) {
        errno = EMLINK;
        return std::nullopt;
    }
    if (status.st_uid != geteuid()) {
        errno = EPERM;
        return std::nullopt;
    }
    return status;
}

std::optional<OwnFile> open_own_file(const char *path, int flags, mode_t mode) {
    return open_own_file_at(AT_FDCWD, path, flags, mode);
}

std::optional<OwnFile> open_own_file_at(int dir, const char *name, int flags, mode_t mode) {
    UniqueFd fd(openat(dir, name, flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode));
    if (!fd) return std::nullopt;
    std::optional<struct stat> status = own_regular_file(fd.get());
    if (!status) return std::nullopt;
    return OwnFile{std::move(fd), *status};
}

const char *own_file_refusal(int dir, const char *name, int error) {
    // The kernel may answer EACCES, not ELOOP, for another user's link in a
    // sticky directory.
    struct stat status;
    if (fstatat(dir, name, &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(status.st_mode))
        return "it is a symbolic link";
    switch (error) {
        case EINVAL:
            return "it is not a regular file";
        case EMLINK:
            return "it has more than one link";
        case EPERM:
            return "it belongs to another user";
        default:
            return strerror(error);
    }
}

}  // namespace tav
