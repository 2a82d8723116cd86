// Feeds arbitrary file names to get_next_index as the entries of a table
// directory, walks the table from the instances the input asks about, and
// checks every answer against the rule written out a second time: the
// direct successor when something exists at its path, otherwise one pass
// over the entries in the order of the listing. The directory lasts from
// one input to the next and changes only where their entries differ, so
// that the listings get_next_index keeps are used, and must notice every
// change.
//
// Input: lines. Up to the first empty line, the entries of the directory, a
// file each (a name ending in '/' is an empty subdirectory). Then up to eight
// actions: "+NAME" and "-NAME" add and remove an entry, "~" waits until the
// clock, which stamps directory changes, has passed the directory's last
// change (a listing read from then on may be kept), and any other line asks
// for the instance after "BASE [VALUE]...", BASE relative to the directory,
// and walks on from each answer.
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_files.h"
#include "index_model.h"
#include "tavcommon.h"

namespace {

constexpr size_t kMaxEntries = 64;
constexpr size_t kMaxActions = 8;
constexpr int kWalkSteps = 6;
constexpr size_t kMaxValues = 6;           // one more than an index may have
constexpr int kSlots = 5;                  // get_next_index's result array
constexpr int64_t kPastTheTick = 5000000;  // ns

using Next = std::array<int32_t, kSlots>;

void check(bool ok, const std::string &what) {
    if (ok) return;
    fprintf(stderr, "next_index: %s\n", what.c_str());
    abort();
}

const std::string &table_dir() {
    static const std::string dir = [] {
        std::string path = fuzzfiles::scratch_dir() + "/table";
        if (mkdir(path.c_str(), 0700) != 0) abort();
        return path;
    }();
    return dir;
}

// The entries the directory holds now: name and whether it is a directory.
std::map<std::string, bool> present;

bool add(const std::string &name, bool directory) {
    std::string path = table_dir() + "/" + name;
    if (directory) {
        if (mkdir(path.c_str(), 0700) != 0) return false;
    } else {
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        if (fd < 0 || close(fd) != 0) return false;
    }
    present[name] = directory;
    return true;
}

bool remove_entry(const std::string &name) {
    auto found = present.find(name);
    if (found == present.end()) return true;
    std::string path = table_dir() + "/" + name;
    if ((found->second ? rmdir(path.c_str()) : unlink(path.c_str())) != 0) return false;
    present.erase(found);
    return true;
}

// An entry's line: a name that a directory can hold, '/' at its end for a
// subdirectory.
std::optional<std::pair<std::string, bool>> entry_of(std::string_view line) {
    bool directory = !line.empty() && line.back() == '/';
    if (directory) line.remove_suffix(1);
    if (line.empty() || line.size() > NAME_MAX || line == "." || line == ".." ||
        line.find_first_of(std::string_view("/\0", 2)) != std::string_view::npos)
        return std::nullopt;
    return std::make_pair(std::string(line), directory);
}

// Makes the directory hold exactly the entries wanted.
void hold(const std::map<std::string, bool> &wanted) {
    for (auto it = present.begin(); it != present.end();) {
        auto next = std::next(it);
        auto want = wanted.find(it->first);
        if (want == wanted.end() || want->second != it->second)
            check(remove_entry(it->first), "cannot remove an entry");
        it = next;
    }
    for (const auto &[name, directory] : wanted)
        if (!present.contains(name)) check(add(name, directory), "cannot add an entry");
}

void wait_for_the_clock_to_pass(const std::string &dir) {
    struct stat status;
    if (stat(dir.c_str(), &status) != 0) return;
    for (;;) {
        timespec now;
        clock_gettime(CLOCK_REALTIME_COARSE, &now);
        int64_t gap =
            (int64_t{now.tv_sec} - status.st_ctim.tv_sec) * 1000000000 + (now.tv_nsec - status.st_ctim.tv_nsec);
        if (gap >= kPastTheTick) return;
        timespec pause = {0, 200000};
        nanosleep(&pause, nullptr);
    }
}

std::string with_index(std::string name, const std::vector<int32_t> &index) {
    for (int32_t v : index) name += "." + std::to_string(v);
    return name;
}

// The instance after index (count values) under full name, as the rule
// gives it; count changes as get_next_index changes it.
std::optional<Next> model_next(const std::string &full, const std::vector<int32_t> &index, int *count) {
    int n = *count;
    if (n < 0 || n > kSlots) return std::nullopt;
    Next result;
    result.fill(NEXT_INDEX_FILLER);
    if (n > 0) {
        std::vector<int32_t> successor(index.begin(), index.begin() + n);
        successor[n - 1] = static_cast<int32_t>(static_cast<uint32_t>(successor[n - 1]) + 1);
        struct stat status;
        if (stat(with_index(full, successor).c_str(), &status) == 0) {
            std::copy(successor.begin(), successor.end(), result.begin());
            return result;
        }
    }
    Next current;
    current.fill(-1);
    std::copy(index.begin(), index.begin() + n, current.begin());
    size_t slash = full.rfind('/');
    std::string dir = full.substr(0, slash), base = full.substr(slash + 1);
    std::unique_ptr<DIR, int (*)(DIR *)> listing(opendir(dir.c_str()), closedir);
    if (!listing) return std::nullopt;
    while (struct dirent *entry = readdir(listing.get())) {
        std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        // Base names are compared whole, however long.
        std::optional<size_t> start = indexmodel::index_start(name);
        if (name.substr(0, indexmodel::base_length(name)) != base || !start) continue;
        std::vector<int32_t> candidate = indexmodel::index_values(name.substr(*start), kSlots + 1);
        int k = static_cast<int>(candidate.size());
        if (k > kSlots) continue;  // no room for it
        if (indexmodel::intcmp(result.data(), candidate.data(), k) > 0 &&
            indexmodel::intcmp(current.data(), candidate.data(), k) < 0) {
            std::copy(candidate.begin(), candidate.end(), result.begin());
            *count = k;
        }
    }
    if (result[0] == NEXT_INDEX_FILLER) return std::nullopt;
    return result;
}

std::string describe(const std::string &base, const std::vector<int32_t> &index, int count) {
    std::string out = "after " + with_index(base, index) + " (count " + std::to_string(count) + "):";
    for (const auto &[name, directory] : present) out += " " + name + (directory ? "/" : "");
    return out;
}

std::string values_text(const int32_t *values) {
    std::string out;
    for (int i = 0; i < kSlots; ++i) out += (i > 0 ? "." : "") + std::to_string(values[i]);
    return out;
}

// Asks for the instance after index under base, and on from each answer.
void walk(const std::string &base, std::vector<int32_t> index) {
    const std::string full = table_dir() + "/" + base;
    int count = static_cast<int>(index.size());
    for (int step = 0; step < kWalkSteps; ++step) {
        std::string label = describe(base, index, count);
        // Room of exactly count values, so that a read past them is seen.
        auto values = std::make_unique<int32_t[]>(index.size());
        std::copy(index.begin(), index.end(), values.get());
        int library_count = count, model_count = count;
        int32_t *found = get_next_index(full.c_str(), values.get(), &library_count);
        std::optional<Next> expected = model_next(full, index, &model_count);
        check((found != nullptr) == expected.has_value(), label + " found or not found otherwise");
        check(library_count == model_count, label + " another count");
        if (found == nullptr) return;
        check(std::equal(expected->begin(), expected->end(), found),
              label + " found " + values_text(found) + " instead of " + values_text(expected->data()));
        count = library_count;
        index.assign(found, found + count);
    }
}

void ask(std::string_view line) {
    size_t space = line.find(' ');
    std::string base(line.substr(0, space));
    // Nothing outside the directory: other processes change what lies there.
    for (size_t start = 0;;) {
        size_t slash = std::min(base.find('/', start), base.size());
        if (base.compare(start, slash - start, "..") == 0) return;
        if (slash == base.size()) break;
        start = slash + 1;
    }
    std::vector<int32_t> index;
    while (space != std::string_view::npos && index.size() < kMaxValues) {
        size_t next = line.find(' ', space + 1);
        index.push_back(
            static_cast<int32_t>(indexmodel::low_bits(std::string(line.substr(space + 1, next - space - 1)))));
        space = next;
    }
    walk(base, index);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzzfiles::quiet_agent_log();
    table_dir();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string_view input(reinterpret_cast<const char *>(data), size);
    std::vector<std::string_view> lines;
    for (size_t start = 0; start < input.size();) {
        size_t end = std::min(input.find('\n', start), input.size());
        lines.push_back(input.substr(start, end - start));
        start = end + 1;
    }
    size_t at = 0;
    std::map<std::string, bool> wanted;
    for (; at < lines.size() && !lines[at].empty(); ++at)
        if (auto entry = entry_of(lines[at]); entry && wanted.size() < kMaxEntries) wanted.insert(*entry);
    hold(wanted);

    size_t actions = 0;
    for (++at; at < lines.size() && actions < kMaxActions; ++at, ++actions) {
        std::string_view line = lines[at];
        if (line.find('\0') != std::string_view::npos) continue;  // no name of a file holds one
        if (line == "~") {
            wait_for_the_clock_to_pass(table_dir());
        } else if (!line.empty() && line[0] == '+') {
            if (auto entry = entry_of(line.substr(1)); entry && !present.contains(entry->first))
                check(add(entry->first, entry->second), "cannot add an entry");
        } else if (!line.empty() && line[0] == '-') {
            if (auto entry = entry_of(line.substr(1))) check(remove_entry(entry->first), "cannot remove an entry");
        } else {
            ask(line);
        }
    }
    return 0;
}
