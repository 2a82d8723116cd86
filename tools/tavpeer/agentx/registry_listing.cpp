#include "registry_listing.h"

#include <dirent.h>
#include <malloc.h>
#include <sys/inotify.h>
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

}  // namespace

bool name_before(const std::string &a, const std::string &b) {
    if (a.size() != b.size()) return a.size() < b.size();
    return std::memcmp(a.data(), b.data(), a.size()) < 0;
}

RegistryListing::RegistryListing(std::string directory, Peek peek)
    : directory_(std::move(directory)), peek_(std::move(peek)) {}

const std::vector<RegEntry> &RegistryListing::entries() {
    if (!watch_)
        rescan_ = true;
    else if (!rescan_)
        read_events();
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

// The events since the last call: files to read again. A directory that came
// or went, a lost event (the kernel's queue overflowed) or a failed read of
// the watch make the whole tree looked at again.
void RegistryListing::read_events() {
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
            dirty_.insert(dir->second + "/" + event->name);
        }
    }
}

void RegistryListing::update(const std::string &path) {
    struct stat st {};
    auto known = files_.find(path);
    if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        if (known == files_.end()) return;
        changed_ = changed_ || known->second.has_value();
        files_.erase(known);
        return;
    }
    std::optional<RegEntry> entry = peek_(path);
    if (known != files_.end() && known->second == entry) return;
    changed_ = changed_ || entry.has_value() || (known != files_.end() && known->second.has_value());
    files_[path] = std::move(entry);
}

void RegistryListing::rebuild() {
    entries_.clear();
    for (const auto &[path, entry] : files_)
        if (entry) entries_.push_back(*entry);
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
