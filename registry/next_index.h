// The next existing instance of a table object among the registry files: the
// search behind get_next_index.
#pragma once

#include <cstdint>

#include "registry/index_listing.h"

namespace tav {

// For the table object name (a path, under the registry directory unless it
// starts with '/') and an index of count components (0 to kNextIndexSlots;
// index not null when count is above 0): the index of the file that follows
// it, in kNextIndexSlots places filled with NEXT_INDEX_FILLER, with count set
// to its components when it came from the directory's listing; null when no
// file follows. The result stays until the next search. Throws
// std::bad_alloc without memory for the paths.
int32_t *find_next_index(const char *name, const int32_t *index, int &count);

}  // namespace tav
