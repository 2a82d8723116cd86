// Internal shape of the MIB version database shared by its loader and queries.
#pragma once

#include <cstdint>

namespace tav {

// Positions of each of the three arrays while a database is loaded: at most 31
// entries and the 0 branch that ends them.
inline constexpr int32_t kMibVersionPositions = 32;

}  // namespace tav
