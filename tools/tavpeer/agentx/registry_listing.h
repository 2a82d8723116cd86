// The registry directory's listing as the subagent keeps it between requests:
// which files are registry records, with their headers and the records of
// their items (never the values). A directory watch (inotify) tells
// which files were added, removed or rewritten since the last request, and
// only those are read again; so a file that is no record costs nothing while
// it stays as it is, and a change is seen at the next request. Without a
// watch (the kernel refused one) every request lists the directory anew.
//
// The listing keeps each record's file open (opened as it was read, never
// through a link), so that a request reads its value with one pread and no
// path lookup: a rewrite in place is read through the same descriptor, and a
// file replaced by a rename comes as an event, after which the new file is
// opened. The descriptors lie at FD_SETSIZE and above, out of the way of the
// select() loops that need low numbers, and as many are kept as the
// descriptor limit allows there (raised to its hard limit for them, up to
// kKeptFiles); the files beyond are opened by path at each request.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "util/raii.h"

namespace tavpeer::agentx {

// What the layout of an item says of its value (see RegItem).
struct ItemShape {
    unsigned type = 0;
    bool has_value = false;  // its value lies inside the record's data area
    bool operator==(const ItemShape &) const = default;
};

// What an item's record says besides its type and where its value lies.
struct ItemLabel {
    std::string name;
    unsigned access = 0, state = 0;
    uint16_t size = 0, length = 0;
    bool operator==(const ItemLabel &) const = default;
};

// A registry file as the listing knows it: its object's header and the
// records of its items, never their values.
struct RegEntry {
    std::string name, path;
    uint32_t item_count = 0;
    std::vector<ItemShape> items;
    uint32_t total_size = 0;  // the record's, which bounds where its values lie
    int64_t mailbox = -1;
    std::vector<int32_t> index;
    std::vector<ItemLabel> labels;  // one per item, as items
    // The file as the listing keeps it open, valid until the next call of
    // entries(); -1 when it keeps none (the file is then opened by path).
    int fd = -1;
    // What the file says; the descriptor that reads it is no part of that.
    bool operator==(const RegEntry &other) const {
        return name == other.name && path == other.path && item_count == other.item_count && items == other.items &&
               total_size == other.total_size && mailbox == other.mailbox && index == other.index &&
               labels == other.labels;
    }
};

class RegistryListing {
public:
    // What one read of a file gives, from the descriptor the listing opened
    // it with: its entry, or none when it is no record.
    using Peek = std::function<std::optional<RegEntry>(const std::string &path, int fd)>;

    // At most this many files are kept open.
    static constexpr std::size_t kKeptFiles = 32768;

    RegistryListing(std::string directory, Peek peek);

    // Every record in the directory and its subdirectories (two levels, where
    // agents keep them), one per object name, ordered as the name sorts in an
    // SNMP index: shorter names first, then bytewise. Among files of one name
    // the one at directory/name wins, then the first path. Brought up to date
    // with what changed since the last call; valid until the next one.
    const std::vector<RegEntry> &entries();
    // path was found to hold other than its entry says (a rewrite whose
    // event has not been read yet): it is read again at the next call.
    void stale(const std::string &path);

    // The watch's descriptor, for an owner that waits for it to become
    // readable in its own loop and then calls take_events(), before it hands
    // on any request that came meanwhile: entries() then no longer reads the
    // watch itself, a system call saved at every request. -1 when there is no
    // watch; entries() then lists the directory at every call, as without one.
    int hand_over_watch();
    // The events that the watch holds now: the files they name are read again
    // at the next call of entries().
    void take_events();

private:
    // A regular file of the tree: its entry when it is a record, and then
    // the descriptor kept open on it (dev and ino say which file that is).
    struct File {
        std::optional<RegEntry> entry;
        tav::UniqueFd kept;
        dev_t dev = 0;
        ino_t ino = 0;
    };

    void rescan();
    void scan(const std::string &dir, int depth);
    void update(const std::string &path);
    void forget(std::map<std::string, File>::iterator file);
    void keep(File &file, tav::UniqueFd opened, const struct stat &status);
    void rebuild();
    void give_back();

    std::string directory_;
    Peek peek_;
    tav::UniqueFd watch_;                 // inotify, non-blocking
    bool owner_reads_watch_ = false;      // hand_over_watch
    std::map<int, std::string> watched_;  // watch descriptor: directory
    std::map<std::string, File> files_;   // every regular file
    std::set<std::string> dirty_;         // files to read again
    bool rescan_ = true, changed_ = true;
    std::vector<RegEntry> entries_;
    std::size_t most_files_ = 0;  // since the memory was last given back
    std::size_t kept_files_ = 0;  // descriptors kept open
};

// A registry file opened as the listing reads it: never through a link, and
// only a regular file (status then holds its fstat); none otherwise.
tav::UniqueFd open_record(const std::string &path, struct stat &status);

// Index order of object names in the registry table.
bool name_before(const std::string &a, const std::string &b);

}  // namespace tavpeer::agentx
