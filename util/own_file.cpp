/*
 * Opens a file and then judges it through its descriptor, so the checks apply to the very file
 * that was opened even if the name changes meanwhile. A refused file is closed when the UniqueFd
 * goes out of scope.
 */
#include "util/own_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace tav {

std::optional<struct stat> own_regular_file(int fd) {
    struct stat status;
    if (fstat(fd, &status) != 0) return std::nullopt;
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
    UniqueFd fd(open(path, flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode));
    if (!fd) return std::nullopt;
    std::optional<struct stat> status = own_regular_file(fd.get());
    if (!status) return std::nullopt;
    return OwnFile{std::move(fd), *status};
}

}  // namespace tav
