// get_next_index walking a table of 10,000 instances, in the same run:
//   dense     every index exists: each step is the direct successor;
//   sparse    every third index: each step needs the directory's entries,
//             which get_next_index keeps while the directory is unchanged;
//   rescan    the same sparse steps with the directory listed at every call,
//             as get_next_index did before it kept listings (a copy of that
//             scan, over the library's own parsing and ordering functions).
// The first walk of each table meets a cold directory cache; the later walks
// are repeated and their median is given.
//   next_index_bench [rescan_steps]   (default 300 steps of the rescan)
// Run it inside the sandbox: tests/sandbox/tav-sandbox -- build/normal/bench/next_index_bench
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tavcommon.h"

namespace {

constexpr int kInstances = 10000;
constexpr int kRounds = 5;
constexpr double kGoalRatio = 0.5;
constexpr double kGoalWalkSeconds = 1.0;

using Clock = std::chrono::steady_clock;
using NextIndex = int32_t *(*)(const char *, int32_t *, int *);

void make_table(const std::string &dir, int stride) {
    mkdir(dir.c_str(), 0700);
    for (int i = 0; i < kInstances; ++i) {
        std::string path = dir + "/objB." + std::to_string(i * stride);
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0640);
        if (fd < 0) std::exit(1);
        close(fd);
    }
}

void remove_table(const std::string &dir, int stride) {
    for (int i = 0; i < kInstances; ++i) unlink((dir + "/objB." + std::to_string(i * stride)).c_str());
    rmdir(dir.c_str());
}

// The search as it was: a status query of the successor, then a scan of the
// whole listing. Tables of one component only.
int32_t rescan_result[5];
int32_t *rescan_next_index(const char *name, int32_t *index, int *count) {
    std::string full = name;
    if (*count == 1) {
        struct stat status;
        if (stat((full + "." + std::to_string(index[0] + 1)).c_str(), &status) == 0) {
            rescan_result[0] = index[0] + 1;
            return rescan_result;
        }
    }
    std::string dir = full.substr(0, full.rfind('/')), base = full.substr(full.rfind('/') + 1);
    int32_t current[5] = {*count == 1 ? index[0] : -1, -1, -1, -1, -1};
    std::fill(rescan_result, rescan_result + 5, NEXT_INDEX_FILLER);
    char entry[NAME_MAX + 1];
    DIR *handle = nullptr;
    while (list_dir(dir.c_str(), entry, &handle) == 0) {
        if (base != get_index_name(entry)) continue;
        int32_t candidate[REG_MAX_INDEX];
        uint32_t k = 0;
        if (cvt_str_to_int_array(candidate, entry, &k) != 0 || k > 5) continue;
        int width = static_cast<int>(k);
        if (intcmp(rescan_result, candidate, width) > 0 && intcmp(current, candidate, width) < 0) {
            memcpy(rescan_result, candidate, sizeof(int32_t) * k);
            *count = width;
        }
    }
    return rescan_result[0] == NEXT_INDEX_FILLER ? nullptr : rescan_result;
}

struct Walk {
    long calls = 0;
    double seconds = 0;
    double rate() const { return static_cast<double>(calls) / seconds; }
};

// Walks from the first instance, checking each step; at most max_steps calls when above 0.
Walk walk(NextIndex next_index, const std::string &name, int stride, long max_steps) {
    int32_t index[5] = {};
    int count = 0;
    Walk w;
    auto start = Clock::now();
    for (int expected = 0;; expected += stride) {
        int32_t *next = next_index(name.c_str(), index, &count);
        ++w.calls;
        if (next == nullptr) break;
        if (count != 1 || next[0] != expected) {
            fprintf(stderr, "walk went wrong at %d: got %d\n", expected, next[0]);
            std::exit(1);
        }
        index[0] = next[0];
        if (max_steps > 0 && w.calls >= max_steps) break;
    }
    w.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (max_steps == 0 && w.calls != kInstances + 1) {
        fprintf(stderr, "walk ended after %ld calls\n", w.calls);
        std::exit(1);
    }
    return w;
}

Walk median(std::vector<Walk> walks) {
    std::sort(walks.begin(), walks.end(), [](const Walk &a, const Walk &b) { return a.rate() < b.rate(); });
    return walks[walks.size() / 2];
}

void print(const char *what, const Walk &w) {
    printf("  %-36s %6ld calls in %8.4f s  %10.0f calls/s\n", what, w.calls, w.seconds, w.rate());
}

}  // namespace

int main(int argc, char **argv) {
    long rescan_steps = argc > 1 ? atol(argv[1]) : 300;
    char pattern[] = "/tmp/tavbench.XXXXXX";
    if (mkdtemp(pattern) == nullptr) return 1;
    std::string root = pattern, dense_dir = root + "/dense", sparse_dir = root + "/sparse";
    make_table(dense_dir, 1);
    make_table(sparse_dir, 3);
    std::string dense = dense_dir + "/objB", sparse = sparse_dir + "/objB";

    Walk dense_first = walk(get_next_index, dense, 1, 0);
    Walk sparse_first = walk(get_next_index, sparse, 3, 0);
    std::vector<Walk> dense_walks, sparse_walks;
    for (int r = 0; r < kRounds; ++r) {
        dense_walks.push_back(walk(get_next_index, dense, 1, 0));
        sparse_walks.push_back(walk(get_next_index, sparse, 3, 0));
    }
    Walk dense_later = median(dense_walks), sparse_later = median(sparse_walks);
    Walk rescan = walk(rescan_next_index, sparse, 3, rescan_steps);

    printf("get_next_index over %d instances\n", kInstances);
    print("dense, first walk", dense_first);
    print("sparse, first walk", sparse_first);
    print("dense, later walks (median)", dense_later);
    print("sparse, later walks (median)", sparse_later);
    print("sparse, listed at every call (before)", rescan);
    printf("  sparse / dense rate: first walk %.2f, later walks %.2f  (goal: at least %.1f)\n",
           sparse_first.rate() / dense_first.rate(), sparse_later.rate() / dense_later.rate(), kGoalRatio);
    printf("  whole sparse walk: first %.3f s, later %.3f s  (goal: under %.0f s; listed at every call: %.1f s)\n",
           sparse_first.seconds, sparse_later.seconds, kGoalWalkSeconds, (kInstances + 1) / rescan.rate());

    remove_table(dense_dir, 1);
    remove_table(sparse_dir, 3);
    rmdir(root.c_str());
    return 0;
}
