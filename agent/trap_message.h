// Building the trap messages that go to the peer (MAIL_TRAP, MAIL_COMPOUND_TRAP).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tavcommon.h"

namespace tav {

// A whole message as the queue takes it: 8 + length bytes, starting with mtype.
// Bytes not written by the builder are zero (header slots, filler).
struct TrapMail {
    std::vector<unsigned char> bytes;
    uint32_t length = 0;  // bytes after mtype, as handed to the queue
    uint64_t cmd = 0;     // MAIL_TRAP or MAIL_COMPOUND_TRAP
};

// "Trap-ID=%d\n\n%s".
std::string format_trap_text(int trap_id, std::string_view text);

// MAIL_TRAP: the full form when object, varbinds and count > 0 are all given,
// otherwise the simple form (named after the object, or "NOOBJNEEDED").
// Throws std::bad_alloc, or std::length_error when the message cannot be
// described by its 32-bit length.
TrapMail build_trap_message(const RegistryObject *object, const uint32_t *varbinds, int count,
                            std::string_view trap_text, int trap_id);

// MAIL_COMPOUND_TRAP when some entry has an object, some entry has an array
// and the counts add up to more than 0; otherwise the simple MAIL_TRAP named
// after the first entry's object. In the compound form an entry without an
// object is sent as a block named "NOOBJNEEDED" without index data, and an
// entry without an array (or with a negative count) carries no numbers.
TrapMail build_compound_message(std::span<const TrapRef> entries, std::string_view trap_text, int trap_id,
                                uint32_t extra);

}  // namespace tav
