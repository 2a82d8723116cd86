// The C interface of the OIDs, MIB values and index strings: arguments
// checked, converted, and handed to the functions of mib/.
#include <cstdint>
#include <cstring>

#include "mib/index_strings.h"
#include "mib/mib_keywords.h"
#include "mib/mib_value.h"
#include "mib/oid.h"
#include "tavcommon.h"
#include "util/null_argument.h"

namespace {

// Room of get_index_name's buffer: the longest base name a registry name
// holds (59 characters) and its terminator.
constexpr size_t kBaseNameRoom = REG_NAME_LEN;
// One buffer serves every call of get_index_name, so a returned name lasts only until the next
// call; a caller that needs it longer must copy it.
char base_name[kBaseNameRoom];

// The length of the value arrays of the OID functions: the low 16 bits of
// their count, signed.
int value_count(int count) { return static_cast<int16_t>(static_cast<uint16_t>(count)); }

// Shared by the 64-bit and 32-bit entry points, so both cut the count and check the array in the
// same way.
template <typename Value>
zynoid *oid_of_values(const Value *values, int count) {
    // Only 16 bits survive: a count of 65537 becomes 1, and 40000 becomes -25536.
    int length = value_count(count);
    // A null array is refused only when there are values to read; a zero or negative length goes
    // on to oid_from_values.
    if (length > 0 && tav::null_argument(values)) return nullptr;
    return tav::oid_from_values(values, length);
}

}  // namespace

extern "C" {

zynoid *zyn_make_oid_from_dot(const char *text) noexcept {
    if (tav::null_argument(text)) return nullptr;
    return tav::oid_from_dotted(text);
}

zynoid *zyn_make_oid_from_oid(const zynoid *oid) noexcept {
    // The null test must come first, since the others read through oid. An empty OID may have null
    // subids; one with a positive length may not.
    if (tav::null_argument(oid) || oid->length < 0 || (oid->length > 0 && oid->subids == nullptr)) return nullptr;
    return tav::copy_oid(*oid);
}

zynoid *zyn_make_oid_from_ulp_length(const uint64_t *values, int count) noexcept {
    return oid_of_values(values, count);
}

zynoid *zyn_make_oid_from_intp_length(const int32_t *values, int count) noexcept {
    return oid_of_values(values, count);
}

void zyn_make_dot_from_oid(const zynoid *oid, char *text) noexcept {
    if (!tav::null_argument(text)) tav::write_dotted_oid(oid, text);
}

void zyn_delete_oid(zynoid *oid) noexcept { tav::delete_oid(oid); }

int zyn_compare_oids(const zynoid *a, const zynoid *b) noexcept { return tav::compare_oids(a, b); }

int zyn_same_branch_oids(const zynoid *a, const zynoid *b) noexcept { return tav::same_branch(a, b) ? 1 : 0; }

int zyn_mib_datatype(const char *keyword) noexcept {
    // Null gives the same 0 as an unknown keyword. Letter case is ignored, so "gauge" gives 4.
    return tav::null_argument(keyword) ? 0 : tav::mib_datatype_code(keyword);
}

int zyn_mib_access(const char *keyword) noexcept {
    return tav::null_argument(keyword) ? 0 : tav::mib_access_code(keyword);
}

int zyn_mib_status(const char *keyword) noexcept {
    return tav::null_argument(keyword) ? 0 : tav::mib_status_code(keyword);
}

// The text is a constant from the keyword table or "UNKNOWN", so the caller must not free it.
const char *zyn_mib_datatype_str(int code) noexcept { return tav::mib_datatype_text(code); }

const char *zyn_mib_access_str(int code) noexcept { return tav::mib_access_text(code); }

octetstring *zyn_make_octet_from_text(const char *text) noexcept {
    if (tav::null_argument(text)) return nullptr;
    return tav::make_octetstring(text, strlen(text));
}

octetstring *zyn_make_octetstring(const void *bytes, int64_t length) noexcept {
    // Negative lengths are ruled out before the cast, which would turn them into huge sizes. Null
    // bytes are accepted for a length of 0.
    if (length < 0 || static_cast<uint64_t>(length) >= SIZE_MAX || (length > 0 && tav::null_argument(bytes)))
        return nullptr;
    return tav::make_octetstring(bytes, static_cast<size_t>(length));
}

void zyn_delete_octetstring(octetstring *string) noexcept { tav::delete_octetstring(string); }

zynmibvalue *zyn_make_zynmibvalue(void) noexcept { return tav::make_mib_value(); }

void zyn_delete_zynmibvalue(zynmibvalue *value) noexcept { tav::delete_mib_value(value); }

int print_zynoid_value(zynmibvalue *value) noexcept {
    if (tav::null_argument(value)) return -1;
    return tav::print_mib_value(*value);
}

char *get_index_name(const char *name) noexcept {
    // For "objB.3.-1" the length is 4, giving "objB". A null name gives the empty string, not a
    // null result.
    size_t length = tav::null_argument(name) ? 0 : tav::index_base_length(name);
    if (length >= kBaseNameRoom) length = kBaseNameRoom - 1;  // cut, never written past
    if (length > 0) memcpy(base_name, name, length);
    base_name[length] = '\0';
    return base_name;
}

char *get_index_num(const char *name) noexcept {
    if (tav::null_argument(name)) return nullptr;
    // The result points into the caller's own string, at "3.-1" for "objB.3.-1", and lives only as
    // long as that string.
    return const_cast<char *>(tav::index_suffix(name));
}

int cvt_str_to_int_array(int32_t *index, char *name, uint32_t *count) noexcept {
    if (tav::null_argument(index, name, count)) return -1;
    // Parsing writes terminators into name: "objB.3.-1" reads "objB.3" afterwards. The index array
    // needs room for REG_MAX_INDEX values, and count is left unchanged on failure.
    return tav::parse_index(name, index, *count) ? 0 : -1;
}

int cvt_int_array_to_str(char *text, const int32_t *index, int count) noexcept {
    // It has no failure result: a refusal answers 0 too.
    if (tav::null_argument(text) || (count > 0 && tav::null_argument(index))) return 0;
    // The values 3 and -1 become ".3.-1", with a leading dot; a count of 0 or less leaves the text
    // empty.
    tav::format_index(text, index, count);
    return 0;
}

int intcmp(const int32_t *a, const int32_t *b, int count) noexcept {
    // Nulls are settled here because compare_index reads the first components even when count is
    // 0.
    if (a == nullptr || b == nullptr) return tav::null_order(a, b);
    return tav::compare_index(a, b, count);
}

int convert_intoid_to_str(char *text, int size, const uint32_t *words, int byte_length) noexcept {
    if (tav::null_argument(text) || size < 1) return -1;  // no room even for the empty text
    // The length is in bytes and a trailing partial word is dropped: 10 bytes give 2 words. Zero
    // or negative lengths succeed with empty text.
    int n = byte_length > 0 ? byte_length / 4 : 0;
    if (n > 0 && tav::null_argument(words)) return -1;
    // On failure the text keeps the numbers that fitted: words 1 and 3 with a size of 3 leave "1"
    // and return -1.
    return tav::format_word_oid(text, size, words, n) ? 0 : -1;
}

}  // extern "C"
