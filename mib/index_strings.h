// Instance indexes as dotted name suffixes (objB.3.-1 is objB with the index
// 3, -1), their ordering, and OID sub-identifiers as dotted text: the
// operations behind the index functions of the C interface, shared with the
// registry.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tav {

// Length of name's base name: the position of the '.' that begins its index
// suffix, or the whole length. Unlike get_index_name, never cut.
size_t index_base_length(const char *name);

// The index suffix of name: what follows the first '.' that is followed by a
// digit or '-' (the character after any other '.' is passed over), or null.
const char *index_suffix(const char *name);

// The components of name's index suffix, cut up in place (runs of dots are
// one separator), each read as strtol reads it and kept to 32 bits; at most
// REG_MAX_INDEX are stored in index. False when name has no suffix.
bool parse_index(char *name, int32_t *index, uint32_t &count);

// ".%d" for each of the first count components (80 at most) into text, which
// holds 12 characters for each and the terminator.
void format_index(char *text, const int32_t *index, int count);

// The difference of the first components that differ (wrapping at 32 bits),
// 0 when none does; the first components are compared even for a count of 0.
int compare_index(const int32_t *a, const int32_t *b, int count);

// The count words as signed dotted numbers into size bytes of text, with
// "1.3.6.1.4.1." shown as "enterprises."; false when they do not fit.
bool format_word_oid(char *text, int size, const uint32_t *words, int count);

}  // namespace tav
