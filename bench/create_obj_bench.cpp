// create_obj with init_info for 2,500 to 20,000 objects, as an agent sets up a
// large table, in three forms measured in the same run:
//   obj_Q      the agent's object list, whose index spares the walks;
//   own list   a list of the agent's own, walked twice per object (the
//              duplicate-name check and the ordered insertion), as obj_Q was
//              before it had an index;
//   reference  the same allocations and item records, put at the back of a
//              list with insert_Q: what building the objects costs at least.
// Objects get their ids from get_id, as agents give them, and are named by
// their whole path under the registry directory, so that every call names
// all six directories above the file.
//   create_obj_bench [largest count walked]   (default 20000; 0 skips the walks)
// Run it inside the sandbox, which gives it a private registry directory:
//   tests/sandbox/tav-sandbox -- build/normal/bench/create_obj_bench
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

constexpr int kCounts[] = {2500, 5000, 10000, 20000};
constexpr int kRounds = 5;  // of the indexed and reference loops; the walks run once
constexpr uint32_t kItems = 4;
constexpr uint32_t kDataSize = 64;
constexpr double kGoalSeconds = 0.04;
constexpr char kAgentDir[] = REGISTRY_DIR "/benchagent";

using Clock = std::chrono::steady_clock;

std::vector<std::string> table_paths(int count) {
    std::vector<std::string> paths;
    for (int i = 0; i < count; ++i) paths.push_back(std::string(kAgentDir) + "/row." + std::to_string(i));
    return paths;
}

void init_items(RegistryObject *object) {
    static const char *const names[kItems] = {"index", "status", "label", "counter"};
    for (uint32_t i = 0; i < kItems; ++i)
        init_info(static_cast<int>(i), &object->items[i], names[i], 16, REG_TYPE_UNSIGNED, REG_ACCESS_RD,
                  REG_STATE_ENABLED, object->data + 16 * i, nullptr);
}

double create_all(QNode **list, const std::vector<std::string> &paths) {
    auto start = Clock::now();
    for (const std::string &path : paths) {
        RegistryObject *object = create_obj(list, get_id(), path.c_str(), 1, kDataSize, kItems);
        if (object == nullptr) {
            fprintf(stderr, "create_obj refused %s\n", path.c_str());
            std::exit(1);
        }
        init_items(object);
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double reference_all(QNode **list, const std::vector<std::string> &paths) {
    auto start = Clock::now();
    for (const std::string &path : paths) {
        uint32_t total = REG_HEADER_LEN + REG_ITEM_LEN * kItems + kDataSize;
        auto *object = static_cast<RegistryObject *>(calloc(1, total));
        if (object == nullptr) std::exit(1);
        memcpy(object->path, path.c_str(), path.size() + 1);
        memcpy(object->name, path.c_str() + sizeof REGISTRY_DIR, path.size() + 1 - sizeof REGISTRY_DIR);
        object->id = get_id();
        object->total_size = total;
        object->item_count = kItems;
        object->data_size = kDataSize;
        object->items = reinterpret_cast<RegistryItem *>(reinterpret_cast<unsigned char *>(object) + REG_HEADER_LEN);
        object->data = reinterpret_cast<unsigned char *>(object->items + kItems);
        if (insert_Q(list, object, Q_BACK) == nullptr) std::exit(1);
        init_items(object);
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void free_all(QNode **list) {
    while (*list != nullptr) free(remove_Q(list, Q_FRONT));
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double median_of_rounds(double (*build)(QNode **, const std::vector<std::string> &), QNode **list,
                        const std::vector<std::string> &paths) {
    std::vector<double> times;
    for (int r = 0; r < kRounds; ++r) {
        times.push_back(build(list, paths));
        free_all(list);
    }
    return median(times);
}

}  // namespace

int main(int argc, char **argv) {
    int walked_up_to = argc > 1 ? atoi(argv[1]) : 20000;
    if (chdir(REGISTRY_DIR) != 0) {
        perror(REGISTRY_DIR " (run the benchmark inside the sandbox)");
        return 1;
    }

    printf("create_obj with init_info (%u items, ids from get_id); median of %d rounds, walks once\n", kItems, kRounds);
    printf("  %7s  %12s %9s  %12s %9s  %12s %9s\n", "objects", "obj_Q s", "us/obj", "own list s", "us/obj",
           "reference s", "us/obj");
    double indexed_at[std::size(kCounts)] = {};
    for (size_t c = 0; c < std::size(kCounts); ++c) {
        int count = kCounts[c];
        std::vector<std::string> paths = table_paths(count);
        double indexed = median_of_rounds(create_all, &obj_Q, paths);
        QNode *own = nullptr;
        double reference = median_of_rounds(reference_all, &own, paths);
        double walked = -1;
        if (count <= walked_up_to) {
            walked = create_all(&own, paths);
            free_all(&own);
        }
        indexed_at[c] = indexed;
        char walked_text[2][16] = {"-", "-"};
        if (walked >= 0) {
            snprintf(walked_text[0], sizeof walked_text[0], "%.4f", walked);
            snprintf(walked_text[1], sizeof walked_text[1], "%.3f", walked * 1e6 / count);
        }
        printf("  %7d  %12.4f %9.3f  %12s %9s  %12.4f %9.3f\n", count, indexed, indexed * 1e6 / count, walked_text[0],
               walked_text[1], reference, reference * 1e6 / count);
    }
    size_t last = std::size(kCounts) - 1;
    printf("  obj_Q growth from %d to %d objects: %.2f times (linear: 2, quadratic: 4)\n", kCounts[last - 1],
           kCounts[last], indexed_at[last] / indexed_at[last - 1]);
    printf("  %d objects into obj_Q: %.4f s  (goal: under %.2f s)\n", kCounts[last], indexed_at[last], kGoalSeconds);

    rmdir(kAgentDir);
    return 0;
}
