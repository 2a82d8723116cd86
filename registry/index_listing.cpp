// Listings of table directories for get_next_index. A walk over a sparse table
// asks for the next instance once per row, and each answer needs every entry
// of the directory: the entries are read once, parsed, and kept while a status
// query of the directory shows it unchanged, so that a later call costs that
// one query instead of a listing.
//
// Any change of a directory's entries stamps the directory with the time of
// the change, taken from the kernel's coarse clock and cut to the file
// system's granularity. A listing read in the same tick as the last change
// cannot tell a later change in that tick from none, so it is kept only when
// it was read at least one granule after the directory's change time.
#include "registry/index_listing.h"

#include <dirent.h>
#include <limits.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <cstring>
#include <list>
#include <map>
#include <memory>
#include <numeric>
#include <optional>
#include <vector>

#include "mib/index_strings.h"
#include "mib/oid.h"
#include "tavcommon.h"
#include "util/raii.h"

namespace {

using tav::kNextIndexSlots;

constexpr size_t kKeptListings = 4;
constexpr int64_t kNanosPerSecond = 1000000000;
// A change time of whole seconds may come from a file system that keeps no
// finer stamps, or only every other second.
constexpr int64_t kWholeSecondsGranule = 2 * kNanosPerSecond;
// compare_index's difference wraps at 2^31: within a narrower span of values its
// sign is the order of the values.
constexpr int64_t kOrderedSpan = int64_t{1} << 31;
// ".%d" for each component, as format_index writes them.
constexpr size_t kSuffixRoom = kNextIndexSlots * tav::kDottedCharsPerSubid + 1;

struct Candidate {
    int32_t index[kNextIndexSlots] = {};
    int width = 0;
    bool plain_name = false;  // the name is the base name and ".%d" per component, nothing else
};

bool ascends(const int32_t *a, const int32_t *b, int width) {
    return std::lexicographical_compare(a, a + width, b, b + width);
}

// The entries of one base name, in the order of the listing.
struct BaseEntries {
    std::vector<Candidate> listed;
    std::vector<uint32_t> ascending;  // positions in listed by ascending index, made on first use
    bool one_width = true;
    int64_t low = INT32_MAX, high = INT32_MIN;  // over every component

    void add(const Candidate &candidate) {
        if (!listed.empty() && listed.front().width != candidate.width) one_width = false;
        for (int i = 0; i < candidate.width; ++i) {
            low = std::min<int64_t>(low, candidate.index[i]);
            high = std::max<int64_t>(high, candidate.index[i]);
        }
        listed.push_back(candidate);
    }

    // Whether an entry of this index has the plain name. Entries of one width only.
    bool lists_plain(const int32_t *index, int width) {
        const std::vector<uint32_t> &order = in_order();
        auto at = std::lower_bound(order.begin(), order.end(), index, [&](uint32_t position, const int32_t *key) {
            return ascends(listed[position].index, key, width);
        });
        for (; at != order.end() && !ascends(index, listed[*at].index, width); ++at)
            if (listed[*at].plain_name) return true;
        return false;
    }

    // Entries of one width only.
    const std::vector<uint32_t> &in_order() {
        if (ascending.empty() && !listed.empty()) {
            int width = listed.front().width;
            std::vector<uint32_t> order(listed.size());
            std::iota(order.begin(), order.end(), 0u);
            std::sort(order.begin(), order.end(),
                      [&](uint32_t a, uint32_t b) { return ascends(listed[a].index, listed[b].index, width); });
            ascending = std::move(order);
        }
        return ascending;
    }
};

// What a status query tells of a directory; a change of its entries changes it.
struct DirState {
    dev_t device;
    ino_t inode;
    timespec modified, changed;
    off_t size;
    nlink_t links;
};

DirState state_of(const struct stat &status) {
    return {status.st_dev, status.st_ino, status.st_mtim, status.st_ctim, status.st_size, status.st_nlink};
}

bool same_time(const timespec &a, const timespec &b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

bool same_state(const DirState &a, const DirState &b) {
    return a.device == b.device && a.inode == b.inode && same_time(a.modified, b.modified) &&
           same_time(a.changed, b.changed) && a.size == b.size && a.links == b.links;
}

// Whether a listing read after the coarse clock showed before tells apart
// every later change of a directory last changed at changed. The granularity
// divides the nanoseconds of every stamp the file system keeps.
bool read_after_a_granule(const timespec &before, const timespec &changed) {
    int64_t granule = changed.tv_nsec == 0 ? kWholeSecondsGranule : std::gcd(int64_t{changed.tv_nsec}, kNanosPerSecond);
    int64_t gap = (int64_t{before.tv_sec} - changed.tv_sec) * kNanosPerSecond + (before.tv_nsec - changed.tv_nsec);
    return gap >= granule;
}

}  // namespace

namespace tav {

struct KeptListing {
    std::string directory;
    DirState state;
    bool trusted;  // read a granule after the directory's last change
    std::map<std::string, BaseEntries, std::less<>> bases;
};

}  // namespace tav

namespace {

using tav::KeptListing;

std::list<KeptListing> kept;  // the most recently used first

std::optional<KeptListing> read_listing(const std::string &directory) {
    timespec before;
    clock_gettime(CLOCK_REALTIME_COARSE, &before);
    std::unique_ptr<DIR, tav::DirCloser> dir(opendir(directory.c_str()));
    struct stat status;
    if (!dir || fstat(dirfd(dir.get()), &status) != 0) return std::nullopt;
    KeptListing listing{directory, state_of(status), read_after_a_granule(before, status.st_ctim), {}};
    char name[NAME_MAX + 1];
    while (struct dirent *entry = readdir(dir.get())) {
        if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0) continue;
        size_t base_length = tav::index_base_length(entry->d_name);
        strcpy(name, entry->d_name);  // the parse cuts up its input
        int32_t index[REG_MAX_INDEX];
        uint32_t width = 0;
        // Indexes with more components than the result array holds are left out.
        if (!tav::parse_index(name, index, width) || width > kNextIndexSlots) continue;
        Candidate candidate;
        memcpy(candidate.index, index, sizeof(int32_t) * width);
        candidate.width = static_cast<int>(width);
        char suffix[kSuffixRoom];
        tav::format_index(suffix, index, candidate.width);
        candidate.plain_name = strcmp(entry->d_name + base_length, suffix) == 0;
        std::string_view base(entry->d_name, base_length);
        auto found = listing.bases.find(base);
        if (found == listing.bases.end()) found = listing.bases.emplace(std::string(base), BaseEntries{}).first;
        found->second.add(candidate);
    }
    return listing;
}

std::list<KeptListing>::iterator kept_for(const std::string &directory) {
    return std::find_if(kept.begin(), kept.end(), [&](const KeptListing &l) { return l.directory == directory; });
}

// The kept listing of directory if the directory is unchanged since it was
// read, otherwise null (and the listing is dropped).
KeptListing *checked(std::list<KeptListing>::iterator listing) {
    struct stat status;
    if (listing->trusted && stat(listing->directory.c_str(), &status) == 0 &&
        same_state(listing->state, state_of(status))) {
        kept.splice(kept.begin(), kept, listing);
        return &kept.front();
    }
    kept.erase(listing);
    return nullptr;
}

// The listing of directory as it is now: the kept one while the directory is
// unchanged, otherwise a new reading. Null when it cannot be listed.
KeptListing *current_listing(const std::string &directory) {
    auto found = kept_for(directory);
    if (found != kept.end()) {
        if (KeptListing *listing = checked(found)) return listing;
    }
    std::optional<KeptListing> fresh = read_listing(directory);
    if (!fresh) return nullptr;
    kept.push_front(std::move(*fresh));
    if (kept.size() > kKeptListings) kept.pop_back();
    return &kept.front();
}

// The pass over the entries in the order of the listing, exactly.
void replay(const BaseEntries &entries, const int32_t *current, int32_t *result, int *count) {
    for (const Candidate &c : entries.listed) {
        if (tav::compare_index(result, c.index, c.width) > 0 && tav::compare_index(current, c.index, c.width) < 0) {
            memcpy(result, c.index, sizeof(int32_t) * static_cast<size_t>(c.width));
            *count = c.width;
        }
    }
}

// When every entry has the same number of components and compare_index orders the
// values at hand, the pass ends at the least entry above current and below
// the result it started from, whatever the order of the listing: that entry
// is found by a binary search. Otherwise, false.
bool search_in_order(BaseEntries &entries, const int32_t *current, int32_t *result, int *count) {
    if (!entries.one_width || entries.listed.empty()) return false;
    int width = entries.listed.front().width;
    if (width < 1) return false;
    int64_t low = entries.low, high = entries.high;
    for (int i = 0; i < width; ++i) {
        low = std::min<int64_t>({low, current[i], result[i]});
        high = std::max<int64_t>({high, current[i], result[i]});
    }
    if (high - low >= kOrderedSpan) return false;

    const std::vector<Candidate> &listed = entries.listed;
    const std::vector<uint32_t> &ascending = entries.in_order();
    auto next = std::upper_bound(ascending.begin(), ascending.end(), current, [&](const int32_t *key, uint32_t at) {
        return ascends(key, listed[at].index, width);
    });
    if (next != ascending.end() && ascends(listed[*next].index, result, width)) {
        memcpy(result, listed[*next].index, sizeof(int32_t) * static_cast<size_t>(width));
        *count = width;
    }
    return true;
}

// Whether every name of base followed by an index suffix is listed under
// base with that index. A base name with an index suffix of its own names
// entries of another base; after one that ends in an odd run of dots (ab.),
// the index is not read where the suffix begins, since the character after
// a '.' is passed over (ab..2 has no index, ab..2.3 the index 3).
bool lists_own_instances(const std::string &base) {
    if (tav::index_base_length(base.c_str()) != base.size()) return false;
    std::string instance = base + ".0";
    return tav::index_suffix(instance.c_str()) == instance.c_str() + base.size() + 1;
}

}  // namespace

namespace tav {

IndexListing::IndexListing(std::string_view directory, std::string_view base) : directory_(directory), base_(base) {}

bool IndexListing::lacks(const int32_t *index, int count) {
    if (count < 1 || count > kNextIndexSlots || !lists_own_instances(base_)) return false;
    auto found = kept_for(directory_);
    if (found == kept.end() || !found->trusted) return false;
    auto base = found->bases.find(base_);
    if (base != found->bases.end()) {
        BaseEntries &entries = base->second;
        if (!entries.one_width) return false;  // no order to search in
        if (entries.listed.front().width == count && entries.lists_plain(index, count)) return false;
    }
    // Not in the kept listing: absent, if the directory is still as it was read.
    checked_ = checked(found);
    return checked_ != nullptr;
}

void IndexListing::scan(const int32_t *current, int32_t *result, int *count) {
    KeptListing *listing = checked_ != nullptr ? checked_ : current_listing(directory_);
    if (listing == nullptr) return;
    auto found = listing->bases.find(base_);
    if (found == listing->bases.end()) return;
    // The order is made only for a listing that will be used again.
    BaseEntries &entries = found->second;
    if (!listing->trusted || !search_in_order(entries, current, result, count)) replay(entries, current, result, count);
}

}  // namespace tav
