// The next existing instance of a table object among the registry files: the
// direct successor of the index asked about when its file is there, otherwise
// the smallest index above it that the directory lists (index_listing.h).
#include "registry/next_index.h"

#include <sys/stat.h>

#include <cstring>
#include <string>
#include <string_view>

#include "registry/index_listing.h"
#include "tavcommon.h"
#include "util/strings.h"

namespace {

using tav::kNextIndexSlots;

int32_t next_index[kNextIndexSlots];

std::string index_path(const std::string &full_name, const int32_t *index, int count) {
    std::string path = full_name;
    for (int i = 0; i < count; ++i) {
        path += '.';
        path += std::to_string(index[i]);
    }
    return path;
}

}  // namespace

namespace tav {

int32_t *find_next_index(const char *name, const int32_t *index, int &count) {
    int n = count;
    std::string full_name = name[0] == '/' ? std::string(name) : std::string(REGISTRY_DIR "/") + name;

    std::string directory = full_name;
    path_end(directory.data(), -1);
    directory.resize(strlen(directory.c_str()));
    std::string_view base = full_name;
    base.remove_prefix(base.rfind('/') + 1);
    IndexListing listing(directory, base);

    if (n > 0) {
        int32_t successor[kNextIndexSlots];
        memcpy(successor, index, sizeof(int32_t) * static_cast<size_t>(n));
        successor[n - 1] = static_cast<int32_t>(static_cast<uint32_t>(successor[n - 1]) + 1);
        struct stat status;
        // A successor that the directory's kept listing lacks needs no status query.
        if (!listing.lacks(successor, n) && stat(index_path(full_name, successor, n).c_str(), &status) == 0) {
            for (int i = 0; i < kNextIndexSlots; ++i) next_index[i] = i < n ? successor[i] : NEXT_INDEX_FILLER;
            return next_index;
        }
    }

    int32_t current[kNextIndexSlots];
    for (int i = 0; i < kNextIndexSlots; ++i) {
        next_index[i] = NEXT_INDEX_FILLER;
        current[i] = i < n ? index[i] : -1;
    }
    listing.scan(current, next_index, &count);
    return next_index[0] == NEXT_INDEX_FILLER ? nullptr : next_index;
}

}  // namespace tav
