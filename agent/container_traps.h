// Container traps: a compound trap assembled slot by slot from objects read
// fresh out of their registry files under log_dir.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "tavcommon.h"

namespace tav {

// Reads the object "log_dir/base_name.i1.i2..." (the first 8 indexes; the
// path cut at 254 characters) into slot, which ends the trap there: slot 0
// clears the container first, a slot given again releases the objects of
// the slots after it. An unreadable file leaves the slot without an object.
// False for a negative slot, or one above 4 (said in the log).
bool add_container_object(TrapContainer &container, int slot, std::string_view base_name, std::span<const int> indexes);

// Hands slot the next count places of the container's pool of 20 varbind
// numbers, for the caller to fill. Null, the container unchanged, for a
// negative slot or count, a slot above 4 or more numbers than the pool has
// left (both said in the log).
uint32_t *reserve_container_varbinds(TrapContainer &container, int slot, int count);

// Sends the container's slots as one compound trap and releases the objects
// read for it; the result is raise_compound_trap's, -1 when memory ran out.
int send_container(TrapContainer &container, std::string_view text, int trap_id);

}  // namespace tav
