#include "registry_listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <malloc.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/select.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

namespace tavpeer::agentx {
namespace {

// A file written, truncated, made, moved or removed; a directory that goes.
// Attribute changes alone leave a record as it was.
constexpr uint32_t kWatchMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF |
                                IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW | IN_EXCL_UNLINK;

// A listing that has shrunk to half the files it held, and by at least this
// many, gives the memory it no longer needs back to the system.
constexpr std::size_t kShrinkToTrim = 1024;

// Room for the largest event: a read that leaves this much of the buffer
// unused took every event there was.
constexpr std::size_t kLargestEvent = sizeof(inotify_event) + NAME_MAX + 1;

// The soft limit on descriptors raised, once, to make room above FD_SETSIZE
// for the files kept open (at most to the hard limit); where it cannot be,
// fewer files are kept, or none.
void make_room_for_kept_files() {
    static const bool raised = [] {
        rlimit limit{};
        if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
        const rlim_t wanted = FD_SETSIZE + RegistryListing::kKeptFiles;
        const rlim_t most = limit.rlim_max == RLIM_INFINITY ? wanted : std::min(wanted, limit.rlim_max);
        if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < most) {
            limit.rlim_cur = most;
            return setrlimit(RLIMIT_NOFILE, &limit) == 0;
        }
        return true;
    }();
    (void)raised;
}

}  // namespace

tav::UniqueFd open_record(const std::string &path, struct stat &status) {
    tav::UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW));
    if (fd && (fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode))) fd.reset();
    return fd;
}

bool name_before(const std::string &a, const std::string &b) {
    if (a.size() != b.size()) return a.size() < b.size();
    return std::memcmp(a.data(), b.data(), a.size()) < 0;
}

RegistryListing::RegistryListing(std::string directory, Peek peek)
    : directory_(std::move(directory)), peek_(std::move(peek)) {}

const std::vector<RegEntry> &RegistryListing::entries() {
    if (!watch_)
        rescan_ = true;
    else if (!rescan_ && !owner_reads_watch_)
        take_events();
    if (rescan_) rescan();
    for (const std::string &path : dirty_) update(path);
    dirty_.clear();
    if (changed_) rebuild();
    most_files_ = std::max(most_files_, files_.size());
    if (most_files_ - files_.size() >= kShrinkToTrim && files_.size() <= most_files_ / 2) give_back();
    return entries_;
}

// What the removed files' entries took lies in the allocator's free lists,
// and would stay in the process for good: small blocks are never returned to
// the system by themselves.
void RegistryListing::give_back() {
    if (entries_.capacity() > 2 * entries_.size()) entries_.shrink_to_fit();
    malloc_trim(0);
    most_files_ = files_.size();
}

void RegistryListing::stale(const std::string &path) { dirty_.insert(path); }

int RegistryListing::hand_over_watch() {
    if (!watch_) watch_.reset(inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    owner_reads_watch_ = static_cast<bool>(watch_);
    return watch_.get();
}

// Everything anew: each directory is watched before it is listed, so that a
// file made meanwhile is seen by its event if not listed. The watch instance
// stays (closing one waits for the kernel, milliseconds); its old watches go,
// and so does every event it still holds, which the listing makes moot.
void RegistryListing::rescan() {
    if (!watch_) {
        watch_.reset(inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    } else {
        for (const auto &[wd, dir] : watched_) inotify_rm_watch(watch_.get(), wd);
        alignas(inotify_event) char buffer[16384];
        while (read(watch_.get(), buffer, sizeof buffer) > 0) {
        }
    }
    watched_.clear();
    files_.clear();
    kept_files_ = 0;
    dirty_.clear();
    changed_ = true;
    rescan_ = false;
    scan(directory_, 1);
}

void RegistryListing::scan(const std::string &dir, int depth) {
    if (watch_) {
        int wd = inotify_add_watch(watch_.get(), dir.c_str(), kWatchMask);
        if (wd >= 0)
            watched_[wd] = dir;
        else
            rescan_ = true;  // no directory yet, or no watch for it: look again next time
    }
    std::unique_ptr<DIR, tav::DirCloser> listing(opendir(dir.c_str()));
    if (!listing) return;
    while (dirent *entry = readdir(listing.get())) {
        if (entry->d_name[0] == '.') continue;
        std::string path = dir + "/" + entry->d_name;
        struct stat st {};
        if (lstat(path.c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            if (depth > 0) scan(path, depth - 1);
        } else if (S_ISREG(st.st_mode)) {
            dirty_.insert(path);
        }
    }
}

// The events the watch holds: files to read again. A directory that came
// or went, a lost event (the kernel's queue overflowed) or a failed read of
// the watch make the whole tree looked at again.
void RegistryListing::take_events() {
    if (!watch_) return;
    alignas(inotify_event) char buffer[16384];
    for (;;) {
        ssize_t got = read(watch_.get(), buffer, sizeof buffer);
        if (got < 0) {
            if (errno != EAGAIN && errno != EINTR) rescan_ = true;
            if (errno != EINTR) return;
            continue;
        }
        for (ssize_t at = 0; at < got;) {
            const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            if (event->mask & IN_Q_OVERFLOW) {
                rescan_ = true;
                continue;
            }
            auto dir = watched_.find(event->wd);
            if (dir == watched_.end()) continue;
            const bool root = dir->second == directory_;
            // A subdirectory that goes is also an event of the root's.
            if (event->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) {
                if (root) rescan_ = true;
                continue;
            }
            if (event->len == 0 || event->name[0] == '.') continue;
            if (event->mask & IN_ISDIR) {
                if (root) rescan_ = true;
                continue;
            }
            std::string path = dir->second + "/" + event->name;
            // A file that went, or that another took the place of, is let go
            // at once rather than held open until the next request (its room
            // on the disk with it). A rewrite in place keeps it.
            if (event->mask & (IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CREATE)) forget(files_.find(path));
            dirty_.insert(std::move(path));
        }
        if (sizeof buffer - static_cast<std::size_t>(got) >= kLargestEvent) return;
    }
}

void RegistryListing::forget(std::map<std::string, File>::iterator file) {
    if (file == files_.end()) return;
    changed_ = changed_ || file->second.entry.has_value();
    if (file->second.kept) --kept_files_;
    files_.erase(file);
}

void RegistryListing::update(const std::string &path) {
    struct stat st {};
    auto known = files_.find(path);
    if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return forget(known);
    // The file kept open is read again where the path still names it (a
    // rewrite in place); any other is opened, as it will be kept.
    File *file = known == files_.end() ? nullptr : &known->second;
    tav::UniqueFd opened;
    int fd = -1;
    if (file != nullptr && file->kept && file->dev == st.st_dev && file->ino == st.st_ino) {
        fd = file->kept.get();
    } else {
        opened = open_record(path, st);
        if (!opened) return forget(known);
        fd = opened.get();
    }
    std::optional<RegEntry> entry = peek_(path, fd);
    if (file == nullptr) file = &files_[path];
    if (file->entry != entry) {
        changed_ = changed_ || entry.has_value() || file->entry.has_value();
        file->entry = std::move(entry);
    }
    // entries_ names the descriptors: a new one, or one gone, rebuilds them.
    if ((opened || !file->entry) && file->kept) {
        file->kept.reset();
        --kept_files_;
        changed_ = true;
    }
    if (opened && file->entry) keep(*file, std::move(opened), st);
}

// The descriptor that read a record moved above FD_SETSIZE and kept there,
// while the limit allows; otherwise the file is opened at each request.
void RegistryListing::keep(File &file, tav::UniqueFd opened, const struct stat &status) {
    if (kept_files_ >= kKeptFiles) return;
    make_room_for_kept_files();
    int high = fcntl(opened.get(), F_DUPFD_CLOEXEC, FD_SETSIZE);
    if (high < 0) return;
    file.kept.reset(high);
    file.dev = status.st_dev;
    file.ino = status.st_ino;
    ++kept_files_;
    changed_ = true;
}

void RegistryListing::rebuild() {
    entries_.clear();
    for (const auto &[path, file] : files_) {
        if (!file.entry) continue;
        entries_.push_back(*file.entry);
        entries_.back().fd = file.kept ? file.kept.get() : -1;
    }
    auto canonical = [&](const RegEntry &e) { return e.path == directory_ + "/" + e.name; };
    // One object per name: the file at directory/name wins over stray
    // copies, then the first path (files_ holds them in path order).
    std::stable_sort(entries_.begin(), entries_.end(), [&](const RegEntry &a, const RegEntry &b) {
        if (a.name != b.name) return name_before(a.name, b.name);
        return canonical(a) > canonical(b);
    });
    entries_.erase(std::unique(entries_.begin(), entries_.end(),
                               [](const RegEntry &a, const RegEntry &b) { return a.name == b.name; }),
                   entries_.end());
    changed_ = false;
}

}  // namespace tavpeer::agentx
