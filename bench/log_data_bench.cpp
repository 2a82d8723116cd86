// log_data against a plain loop of open, one write and close on the same
// 10,000 files of about 1 KiB, in the same run, and against the least that a
// write with log_data's checks costs: the plain loop with the one status query
// and the one user id query that the checks need (not a link, a regular file
// of one link, owned by the effective user). Rounds alternate between the
// loops so that they see the same cache state. Run it on each kind of file
// system the registry may live on (tmpfs, ext4 ...).
//   log_data_bench [directory]   (default: a fresh directory under /tmp)
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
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
constexpr double kGoalRatio = 1.10;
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

double checked_round(const std::vector<RegistryObject *> &objects) {
    auto start = Clock::now();
    for (RegistryObject *object : objects) {
        int fd = open(object->path, O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0640);
        if (fd < 0) std::exit(1);
        struct stat status;
        if (syscall(SYS_fstat, fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_nlink != 1 ||
            status.st_uid != geteuid())
            std::exit(1);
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
    // Each round times the loops back to back, taking turns at going first;
    // the ratio of each pair cancels the drift of the machine between rounds.
    std::vector<double> plain, checked, library, ratios, checked_ratios;
    for (int r = 0; r < kRounds; ++r) {
        double p, c, l;
        if (r % 2 == 0) {
            p = plain_round(objects);
            c = checked_round(objects);
            l = log_data_round(objects);
        } else {
            l = log_data_round(objects);
            c = checked_round(objects);
            p = plain_round(objects);
        }
        plain.push_back(p);
        checked.push_back(c);
        library.push_back(l);
        ratios.push_back(l / p);
        checked_ratios.push_back(c / p);
    }
    double p = median(plain), c = median(checked), l = median(library);
    printf("log_data: %d objects of %u bytes, median of %d rounds\n", kObjects, objects[0]->total_size, kRounds);
    printf("  plain loop    %8.2f ms  %9.0f objects/s\n", p * 1e3, kObjects / p);
    printf("  checked loop  %8.2f ms  %9.0f objects/s  (floor: the checks' two queries added)\n", c * 1e3,
           kObjects / c);
    printf("  log_data      %8.2f ms  %9.0f objects/s\n", l * 1e3, kObjects / l);
    printf("  ratio to the plain loop (median of the rounds): checked loop %.3f, log_data %.3f  (goal: at most %.2f)\n",
           median(checked_ratios), median(ratios), kGoalRatio);

    for (RegistryObject *object : objects) {
        unlink(object->path);
        free(object);
    }
    rmdir((dir + "/agentA").c_str());
    if (argc <= 1) rmdir(dir.c_str());
    return 0;
}
