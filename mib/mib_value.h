// Octet strings and typed MIB values: the operations behind their functions
// in the C interface, for the library's own use as well.
#pragma once

#include <cstddef>

#include "tavcommon.h"

namespace tav {

// A record holding a copy of length bytes and a zero byte after them, or null
// without memory (or for a length whose copy no size holds).
octetstring *make_octetstring(const void *bytes, size_t length);
// Releases a record and its bytes; null is accepted.
void delete_octetstring(octetstring *string);

// A zero-filled value, or null; released with delete_mib_value, which
// releases its octet string too and accepts null.
zynmibvalue *make_mib_value();
void delete_mib_value(zynmibvalue *value);

// Prints the value's type and value on standard output: printf's result.
int print_mib_value(const zynmibvalue &value);

}  // namespace tav
