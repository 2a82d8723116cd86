// get_next_index walking a table of 10,000 instances: dense (every index
// exists, each step served by the direct successor) and sparse (every third
// index, each step served by a scan of the whole directory).
//   next_index_bench [sparse_steps]   (default 1000 steps of the sparse walk;
//                                       0 walks the whole table)
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tavcommon.h"

namespace {

constexpr int kInstances = 10000;

using Clock = std::chrono::steady_clock;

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

// Walks from the first instance; returns the calls made, checking each step.
long walk(const std::string &name, int stride, long max_steps, double *elapsed) {
    int32_t index[5] = {};
    int count = 0;
    long calls = 0;
    auto start = Clock::now();
    for (int expected = 0;; expected += stride) {
        int32_t *next = get_next_index(name.c_str(), index, &count);
        ++calls;
        if (next == nullptr) break;
        if (count != 1 || next[0] != expected) {
            fprintf(stderr, "walk went wrong at %d: got %d\n", expected, next[0]);
            std::exit(1);
        }
        index[0] = next[0];
        if (max_steps > 0 && calls >= max_steps) break;
    }
    *elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    return calls;
}

}  // namespace

int main(int argc, char **argv) {
    long sparse_steps = argc > 1 ? atol(argv[1]) : 1000;
    char pattern[] = "/tmp/tavbench.XXXXXX";
    if (mkdtemp(pattern) == nullptr) return 1;
    std::string root = pattern;

    struct Table {
        const char *what;
        int stride;
        long max_steps;
    } tables[] = {{"dense  (direct successor)", 1, 0}, {"sparse (scan)            ", 3, sparse_steps}};
    printf("get_next_index over %d instances\n", kInstances);
    for (const Table &t : tables) {
        std::string dir = root + "/agent" + std::to_string(t.stride);
        make_table(dir, t.stride);
        double elapsed = 0;
        long calls = walk(dir + "/objB", t.stride, t.max_steps, &elapsed);
        printf("  %s %6ld calls in %8.3f s  %10.0f calls/s\n", t.what, calls, elapsed, calls / elapsed);
        remove_table(dir, t.stride);
    }
    rmdir(root.c_str());
    return 0;
}
