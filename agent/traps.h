// Raising traps: the message built and offered to the peer connection, which
// sends it or keeps it in order; while there is no peer, its text mailed to
// root and the message kept for the next connection.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "tavcommon.h"

namespace tav {

// A MAIL_TRAP with "Trap-ID=%d\n\n" and text (full form when object,
// varbinds and count > 0 are all given). 0 when traps are disabled, or the
// trap was sent or kept for the peer; -1 when it is lost (longer than any
// message may be, no memory to keep it) or its mail to root failed. Throws
// std::bad_alloc, or std::length_error for a message too long to describe.
int raise_trap(const RegistryObject *object, const uint32_t *varbinds, int count, std::string_view text, int trap_id);

// The same for a compound trap of entries (a simple MAIL_TRAP when they carry
// no object, no array or no numbers); while there is no peer it is kept only
// when its mail to root failed.
int raise_compound_trap(std::span<const TrapRef> entries, std::string_view text, int trap_id, uint32_t extra);

}  // namespace tav
