// Internal pieces of the OID records shared inside the library.
#pragma once

#include <cstddef>

#include "tavcommon.h"

namespace tav {

// Characters that one sub-identifier takes in dotted text at most: "%d" of
// -2147483648 and its separator.
inline constexpr size_t kDottedCharsPerSubid = 12;

// Writes the dotted text of oid into text, never more than room bytes with the
// terminator. Returns false when room is 0 or the text was cut; a cut ends
// after the last sub-identifier that fits whole.
bool format_dotted_oid(const zynoid *oid, char *text, size_t room);

}  // namespace tav
