// Opening a file that root must not be tricked into: a name that another user
// may have planted as a link, a pipe or a file of his own.
#pragma once

#include <sys/stat.h>

#include <optional>

#include "util/raii.h"

namespace tav {

// What fstat says of fd when it is a regular file with one link, owned by the
// effective user; none (errno set) otherwise.
std::optional<struct stat> own_regular_file(int fd);

struct OwnFile {
    UniqueFd fd;
    struct stat status;
};

// Opens path with flags (and mode, when they create) without following a
// symbolic link at its last component and without waiting on a pipe or a
// device, then keeps the descriptor only when own_regular_file accepts it.
// The descriptor is closed on exec; its O_NONBLOCK stays, which changes
// nothing for a regular file. None, with errno set, when the name cannot be
// opened or is not the user's own plain file.
std::optional<OwnFile> open_own_file(const char *path, int flags, mode_t mode = 0);

// The same for the entry name of the directory dir (a descriptor, or AT_FDCWD).
std::optional<OwnFile> open_own_file_at(int dir, const char *name, int flags, mode_t mode = 0);

// What a refusal of open_own_file_at(dir, name, ...) with errno error says of
// the file, for the log: "it is a symbolic link" and the like; errno's own
// text otherwise.
const char *own_file_refusal(int dir, const char *name, int error);

}  // namespace tav
