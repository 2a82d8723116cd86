// OID records: the operations behind the OID functions of the C interface,
// for the library's own use as well. Every record made here is one heap block
// with its own array of sub-identifiers (never a null pointer), released
// with delete_oid.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "tavcommon.h"

namespace tav {

// Characters that one sub-identifier takes in dotted text at most: "%d" of
// -2147483648 and its separator.
inline constexpr size_t kDottedCharsPerSubid = 12;

// The name that dotted texts may use for 1.3.6.1.4.1, and that prefix.
inline constexpr std::string_view kEnterprisesWord = "enterprises";
inline constexpr std::string_view kEnterprisesPrefix = "1.3.6.1.4.1";

// The record of a dotted text ("enterprises" in any case at its start stands
// for 1.3.6.1.4.1): one sub-identifier more than there are dots, each read as
// strtol reads it; null without memory or for more sub-identifiers than the
// length field holds.
zynoid *oid_from_dotted(const char *text) noexcept;
// A copy of a record whose array holds its length of sub-identifiers.
zynoid *copy_oid(const zynoid &oid);
// A record of length values (at most INT16_MAX; null for a negative one),
// each cut to its low 32 bits.
zynoid *oid_from_values(const uint64_t *values, int length);
zynoid *oid_from_values(const int32_t *values, int length);
// Releases a record; null is accepted.
void delete_oid(zynoid *oid);

// Writes the dotted text of oid into text, never more than room bytes with the
// terminator. Returns false when room is 0 or the text was cut; a cut ends
// after the last sub-identifier that fits whole. A null or damaged record
// (negative length, no array) reads as empty.
bool format_dotted_oid(const zynoid *oid, char *text, size_t room);
// The same with the room that the longest text of the record takes.
void write_dotted_oid(const zynoid *oid, char *text);

// -1, 0 or 1 by sub-identifier, then by length; null and damaged records
// count as empty.
int compare_oids(const zynoid *a, const zynoid *b);
// Whether both lie in the same branch below 1.3.6.1.4.1.9047.
bool same_branch(const zynoid *a, const zynoid *b);

}  // namespace tav
