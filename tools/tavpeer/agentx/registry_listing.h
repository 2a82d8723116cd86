// The registry directory's listing as the subagent keeps it between requests:
// which files are registry records, with their names and the layout of their
// items (the headers, never the values). A directory watch (inotify) tells
// which files were added, removed or rewritten since the last request, and
// only those are read again; so a file that is no record costs nothing while
// it stays as it is, and a change is seen at the next request. Without a
// watch (the kernel refused one) every request lists the directory anew.
#pragma once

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

// A registry file as the listing knows it: its object's name and item layout.
struct RegEntry {
    std::string name, path;
    uint32_t item_count = 0;
    std::vector<ItemShape> items;
    bool operator==(const RegEntry &) const = default;
};

class RegistryListing {
public:
    // What one read of a file gives: its entry, or none when it is no record.
    using Peek = std::function<std::optional<RegEntry>(const std::string &path)>;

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

private:
    void rescan();
    void scan(const std::string &dir, int depth);
    void read_events();
    void update(const std::string &path);
    void rebuild();
    void give_back();

    std::string directory_;
    Peek peek_;
    tav::UniqueFd watch_;                                   // inotify, non-blocking
    std::map<int, std::string> watched_;                    // watch descriptor: directory
    std::map<std::string, std::optional<RegEntry>> files_;  // every regular file; none: no record
    std::set<std::string> dirty_;                           // files to read again
    bool rescan_ = true, changed_ = true;
    std::vector<RegEntry> entries_;
    std::size_t most_files_ = 0;  // since the memory was last given back
};

// Index order of object names in the registry table.
bool name_before(const std::string &a, const std::string &b);

}  // namespace tavpeer::agentx
