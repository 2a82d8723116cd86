// Bounded text copies into the fixed-size text fields of the entries.
#pragma once

#include <cstddef>
#include <cstring>

namespace tav::smbios {

// Copies at most max_chars characters of text (and never more than the field
// holds), zero-filling the rest of the field.
template <size_t N>
void copy_text(char (&field)[N], const char *text, size_t max_chars = N - 1) {
    static_assert(N > 0);
    size_t limit = max_chars < N - 1 ? max_chars : N - 1;
    size_t length = text != nullptr ? strnlen(text, limit) : 0;
    memcpy(field, text, length);
    memset(field + length, 0, N - length);
}

}  // namespace tav::smbios
