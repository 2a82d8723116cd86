/*
 * Opens a directory by walking its path one component at a time, each looked up from the
 * descriptor of the directory before it, so that what was checked is what the next step uses. A
 * directory is entered only if its owner and mode keep other users from changing the way. A link's
 * target is put in front of the path still to walk and goes through the same checks. A refusal
 * travels back as false or none, with its cause in the caller's PathRefusal and in errno.
 */
#include "util/trusted_path.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

namespace tav {
namespace {

// O_PATH gives a descriptor that serves for fstat and as the start of further lookups, without
// needing read permission on the directory.
constexpr int kDirFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
constexpr int kMostLinks = 40;  // the kernel's own limit for one lookup

bool trusted_owner(uid_t owner) { return owner == 0 || owner == geteuid(); }

std::string place_name(const std::string &place) { return place.empty() ? "the working directory" : place; }

std::string joined(const std::string &place, std::string_view name) {
    std::string path = place;
    if (!path.empty() && path != "/") path += '/';
    path += name;
    return path;
}

bool refuse(PathRefusal &why, int error, std::string reason) {
    why.error = error;
    why.reason = std::move(reason);
    return false;
}

// errno is saved first because building the message may change it.
bool refuse_errno(PathRefusal &why, const std::string &place) {
    int error = errno;
    return refuse(why, error, place_name(place) + ": " + strerror(error));
}

// A directory the walk has entered: one that only root or the effective user
// can change, or a sticky one where nobody else can rename what is theirs.
bool check_directory(int fd, const std::string &place, bool private_dir, PathRefusal &why) {
    struct stat status;
    if (fstat(fd, &status) != 0) return refuse_errno(why, place);
    if (!S_ISDIR(status.st_mode)) return refuse(why, ENOTDIR, place_name(place) + " is not a directory");
    if (!trusted_owner(status.st_uid))
        return refuse(why, EPERM, place_name(place) + " belongs to uid " + std::to_string(status.st_uid));
    // The sticky bit excuses shared writing only where private_dir is false: a root-owned
    // directory of mode 1777 passes on the way but not as a private end, and mode 0775 fails in
    // both cases.
    bool shared = (status.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    if (shared && (private_dir || (status.st_mode & S_ISVTX) == 0))
        return refuse(why, EPERM, place_name(place) + " is writable by group or others");
    return true;
}

// State of one walk: dir_ and place_ move forward together, while at_ marks where the rest of
// rest_ begins. run() resets neither at_ nor links_, so an object serves for one run; rule and why
// are held by reference and must outlive it.
class Walk {
public:
    Walk(const DirectoryRule &rule, PathRefusal &why) : rule_(rule), why_(why) {}

    std::optional<UniqueFd> run(int start, std::string_view path) {
        rest_ = path;
        bool absolute = !rest_.empty() && rest_[0] == '/';
        if (!enter_top(absolute, start)) return std::nullopt;
        while (std::optional<std::string> name = next_component()) {
            // ".." is not skipped: step opens it like a name, so after a link it means the real
            // parent of the directory reached.
            if (*name == ".") continue;
            if (!step(*name)) return std::nullopt;
        }
        if (rule_.private_end && !check_directory(dir_.get(), place_, true, why_)) return std::nullopt;
        return std::move(dir_);
    }

private:
    bool enter_top(bool absolute, int start) {
        place_.assign(absolute ? 1 : 0, '/');
        // Opening "." gives the walk a descriptor of its own, leaving start to the caller; an
        // empty path ends here, at the start directory.
        dir_.reset(absolute ? open("/", kDirFlags) : openat(start, ".", kDirFlags));
        if (!dir_) return refuse_errno(why_, place_);
        return check_directory(dir_.get(), place_, false, why_);
    }

    // Runs of slashes count as one: "a//b/" gives "a", "b", then none. at_ stays on the slash
    // after the name, which follow() relies on.
    std::optional<std::string> next_component() {
        size_t begin = rest_.find_first_not_of('/', at_);
        if (begin == std::string::npos) return std::nullopt;
        size_t end = rest_.find('/', begin);
        if (end == std::string::npos) end = rest_.size();
        at_ = end;
        return rest_.substr(begin, end - begin);
    }

    bool step(const std::string &name) {
        std::string place = joined(place_, name);
        struct stat status;
        int found = fstatat(dir_.get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW);
        if (found != 0 && errno == ENOENT && rule_.make_mode != 0) {
            // EEXIST is no failure, since another process may have made the entry meanwhile; the
            // second look then judges whatever stands there.
            if (mkdirat(dir_.get(), name.c_str(), rule_.make_mode) != 0 && errno != EEXIST)
                return refuse_errno(why_, place);
            found = fstatat(dir_.get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW);
        }
        if (found != 0) return refuse_errno(why_, place);
        if (S_ISLNK(status.st_mode)) return follow(name, place, status);
        // Opened without following: a link swapped in since the look is
        // opened as itself and refused as no directory.
        UniqueFd next(openat(dir_.get(), name.c_str(), kDirFlags | O_NOFOLLOW));
        if (!next) return refuse_errno(why_, place);
        // The new directory replaces dir_ only once it has passed.
        if (!check_directory(next.get(), place, false, why_)) return false;
        dir_ = std::move(next);
        place_ = std::move(place);
        return true;
    }

    // The link's target takes the link's place in what is left to walk: from
    // "/" when it is absolute, else from the directory that holds the link.
    bool follow(const std::string &name, const std::string &place, const struct stat &status) {
        if (!trusted_owner(status.st_uid))
            return refuse(why_, EPERM, place + " is a link that belongs to uid " + std::to_string(status.st_uid));
        // Counted over the whole walk, so links that point at each other end with ELOOP at the
        // 41st.
        if (++links_ > kMostLinks) return refuse(why_, ELOOP, place + ": " + strerror(ELOOP));
        char target[PATH_MAX];
        ssize_t length = readlinkat(dir_.get(), name.c_str(), target, sizeof target);
        if (length < 0) return refuse_errno(why_, place);
        // readlinkat cuts a long target without an error, so a full buffer may hold only part of
        // it.
        if (static_cast<size_t>(length) == sizeof target) return refuse(why_, ENAMETOOLONG, place + ": link too long");
        // With "run" a link to "/run" in "/var/run/app", "/app" is left and rest_ becomes
        // "/run/app".
        rest_ = std::string(target, static_cast<size_t>(length)) + rest_.substr(at_);
        at_ = 0;
        if (length > 0 && target[0] == '/') return enter_top(true, AT_FDCWD);
        return true;
    }

    const DirectoryRule &rule_;
    PathRefusal &why_;
    std::string rest_;  // what is left to walk begins at at_
    size_t at_ = 0;
    std::string place_;  // the path walked so far, for messages; empty at a relative start
    UniqueFd dir_;
    int links_ = 0;
};

}  // namespace

// The reason is empty when memory ran out, and the error number alone then gives the text.
const char *PathRefusal::text() const { return reason.empty() ? strerror(error) : reason.c_str(); }

std::optional<UniqueFd> open_trusted_directory(int start, std::string_view path, const DirectoryRule &rule,
                                               PathRefusal &why) noexcept {
    std::optional<UniqueFd> dir;
    try {
        dir = Walk(rule, why).run(start, path);
    } catch (const std::bad_alloc &) {
        why.error = ENOMEM;
        why.reason.clear();
    }
    // Set last, since closing descriptors and freeing the walk may have changed errno.
    if (!dir) errno = why.error;
    return dir;
}

// Only the parent is walked; the last component is neither looked up nor checked. "/etc/app/"
// gives "/etc" and "app", "app" gives the working directory, and "/" gives itself with an empty
// name.
std::optional<TrustedParent> open_trusted_parent(std::string_view path, PathRefusal &why) noexcept {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    size_t slash = path.rfind('/');
    std::string_view parent = slash == std::string_view::npos ? "" : path.substr(0, slash == 0 ? 1 : slash);
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    std::optional<UniqueFd> dir = open_trusted_directory(AT_FDCWD, parent, DirectoryRule{}, why);
    if (!dir) return std::nullopt;
    try {
        return TrustedParent{std::move(*dir), std::string(name)};
    } catch (const std::bad_alloc &) {
        why.error = ENOMEM;
        why.reason.clear();
        errno = ENOMEM;
        return std::nullopt;
    }
}

}  // namespace tav
