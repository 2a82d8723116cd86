// Private state words of the agent frame, set through cfg_trap_state and
// cfg_set_state or by the peer's mail: 0 enabled, -1 disabled.
#pragma once

#include <cstdint>

namespace tav {

extern int32_t trap_state;  // read by trap delivery
extern int32_t set_state;   // read by the SET path

inline constexpr int32_t kStateEnabled = 0;
inline constexpr int32_t kStateDisabled = -1;

// Stores state in word when it is kStateEnabled or kStateDisabled; any other
// value is refused (false) and changes nothing.
bool store_state(int32_t &word, int state);

}  // namespace tav
