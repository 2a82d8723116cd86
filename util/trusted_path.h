// Walking a path as root may: through no directory that another user can
// change and no link that another user made, so that nobody can swap in a
// link between the look and the use. Each directory is opened from the one
// before it, and the caller goes on from the descriptor it is given.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

#include "util/raii.h"

namespace tav {

// Why a walk stopped: an errno value (EPERM for a directory or link it does
// not trust) and a text for the log that names the place.
struct PathRefusal {
    int error = 0;
    std::string reason;

    const char *text() const;  // the reason, or errno's text when there is none
};

struct DirectoryRule {
    // The directory the walk ends in must not be writable by group or others,
    // even when sticky: nobody else may add a name to it.
    bool private_end = false;
    // A missing directory is made with this mode (less the umask); 0 makes none.
    mode_t make_mode = 0;
};

// Opens (O_PATH) the directory at path, from "/" when path is absolute,
// otherwise from start (a directory descriptor or AT_FDCWD), one component at
// a time. Every directory it enters, the first included, must be owned by
// root or the effective user and writable by group or others only when
// sticky. A link is followed only when root or the effective user owns it;
// it lies in a directory checked so, so nobody else can change where it
// leads, and its target is walked the same way. None, with errno set and why
// filled, when something on the way is missing or not trusted.
std::optional<UniqueFd> open_trusted_directory(int start, std::string_view path, const DirectoryRule &rule,
                                               PathRefusal &why) noexcept;

struct TrustedParent {
    UniqueFd dir;      // the directory that holds the last component
    std::string name;  // the last component; empty for "/" or an empty path
};

// The directory holding path's last component, opened as above from the
// working directory, and that component; trailing slashes are ignored.
std::optional<TrustedParent> open_trusted_parent(std::string_view path, PathRefusal &why) noexcept;

}  // namespace tav
