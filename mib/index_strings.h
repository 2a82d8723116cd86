// Internal parts of the index strings shared with the registry.
#pragma once

#include <cstddef>

namespace tav {

// Length of name's base name: the position of the '.' that begins its index
// suffix, or the whole length. Unlike get_index_name, never cut.
size_t index_base_length(const char *name);

}  // namespace tav
