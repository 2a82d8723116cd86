// The entries of a table directory as get_next_index needs them, from a
// listing kept while the directory stays as it was when it was read.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tav {

// Places of the index arrays of get_next_index.
constexpr int kNextIndexSlots = 5;

struct KeptListing;

// One call's view of the entries of directory whose base name is base.
class IndexListing {
public:
    IndexListing(std::string_view directory, std::string_view base);

    // True only when the directory has no entry named base followed by index
    // (count components, each as ".%d"), so that a status query of that path
    // would fail. Costs at most one status query of the directory, and none
    // when the kept listing names the entry.
    bool lacks(const int32_t *index, int count);

    // Finds the index that follows current (kNextIndexSlots places, -1 beyond
    // its own count) as one pass over the entries does: each entry whose
    // index lies below result and above current, both compared with compare_index
    // over the entry's components, replaces that many places of result and
    // sets *count to their number. Nothing changes when no entry qualifies or
    // the directory cannot be listed.
    void scan(const int32_t *current, int32_t *result, int *count);

private:
    std::string directory_;
    std::string base_;
    KeptListing *checked_ = nullptr;  // found current during this call
};

}  // namespace tav
