// Allocation, path splitting, BCD, appending and pattern matching: the
// operations behind the string utilities of the C interface, for the
// library's own use as well.
#pragma once

#include <cstdint>

namespace tav {

// A zero-filled block of size bytes (at least one) from the system
// allocator, or null.
void *new_zeroed(uint32_t size);
// A copy of text in a block from new_zeroed, or null (also for a text that no
// 32-bit size holds).
char *new_text_copy(const char *text);

// Splits path at its slashes, by mode taken as a signed byte: below 0 cuts it
// at its last '/' (or to the empty text) and returns it; 0 returns its last
// component; above 0 the start of the component that ends at the last slash
// whose count is a multiple of mode (path itself when there is none).
char *path_end(char *path, signed char mode);

// Rewrites count bytes in place from binary (0 to 99) to packed BCD.
void to_bcd(unsigned char *buffer, int count);

// append_buf's text in buffer: start begins it (a null buffer begins none),
// append adds text when the text standing and text fit in room - 1 bytes. An
// empty text is copied but counts as a failure.
void start_appending(char *buffer);
bool append_text(const char *text, uint32_t room);

// Whether text matches the pattern: '*' any run, '?' one character,
// everything else itself.
bool match_pattern(const char *text, const char *pattern);

}  // namespace tav
