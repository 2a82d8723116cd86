// log_data against a plain loop of open, one write and close on the same
// 10,000 files of about 1 KiB, in the same run. Rounds alternate between the
// two so that both see the same cache state. Run it on each kind of file
// system the registry may live on (tmpfs, ext4 ...).
//   log_data_bench [directory]   (default: a fresh directory under /tmp)
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tavcommon.h"

namespace {

constexpr int kObjects = 10000;
constexpr int kRounds = 15;
constexpr uint32_t kItems = 4;
constexpr uint32_t kDataSize = 1024 - 264 - 96 * kItems;  // a record of 1 KiB

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

double plain_round(const std::vector<RegistryObject *> &objects) {
    auto start = Clock::now();
    for (RegistryObject *object : objects) {
        int fd = open(object->path, O_RDWR | O_CREAT, 0640);
        if (fd < 0) std::exit(1);
        if (write(fd, object, object->total_size) <= 0) std::exit(1);
        close(fd);
    }
    return seconds_since(start);
}

double log_data_round(const std::vector<RegistryObject *> &objects) {
    auto start = Clock::now();
    for (RegistryObject *object : objects) {
        if (log_data(object) != 0) std::exit(1);
    }
    return seconds_since(start);
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char **argv) {
    char pattern[] = "/tmp/tavbench.XXXXXX";
    std::string dir = argc > 1 ? argv[1] : (mkdtemp(pattern) ? pattern : "");
    if (dir.empty()) return 1;
    std::vector<RegistryObject *> objects;
    for (int i = 0; i < kObjects; ++i) {
        std::string path = dir + "/agentA/obj." + std::to_string(i);
        RegistryObject *object = create_obj(nullptr, static_cast<uint32_t>(i + 1), path.c_str(), 1, kDataSize, kItems);
        if (object == nullptr) {
            fprintf(stderr, "cannot create %s\n", path.c_str());
            return 1;
        }
        for (uint32_t k = 0; k < kDataSize; ++k) object->data[k] = static_cast<unsigned char>(i + k);
        objects.push_back(object);
    }
    log_data_round(objects);  // creates the files; every later round rewrites them in place
    // Each round times both loops back to back, taking turns at going first;
    // the ratio of each pair cancels the drift of the machine between rounds.
    std::vector<double> plain, library, ratios;
    for (int r = 0; r < kRounds; ++r) {
        double p, l;
        if (r % 2 == 0) {
            p = plain_round(objects);
            l = log_data_round(objects);
        } else {
            l = log_data_round(objects);
            p = plain_round(objects);
        }
        plain.push_back(p);
        library.push_back(l);
        ratios.push_back(l / p);
    }
    double p = median(plain), l = median(library);
    printf("log_data: %d objects of %u bytes, median of %d rounds\n", kObjects, objects[0]->total_size, kRounds);
    printf("  plain loop  %8.2f ms  %9.0f objects/s\n", p * 1e3, kObjects / p);
    printf("  log_data    %8.2f ms  %9.0f objects/s\n", l * 1e3, kObjects / l);
    printf("  ratio (log_data time / plain time, median of the rounds) %.3f  (goal: at most 1.05)\n", median(ratios));

    for (RegistryObject *object : objects) {
        unlink(object->path);
        free(object);
    }
    rmdir((dir + "/agentA").c_str());
    if (argc <= 1) rmdir(dir.c_str());
    return 0;
}
