// OID records: construction from dotted text and from value arrays, copies,
// dotted text, ordering and the vendor-branch test.
#include "mib/oid.h"

#include <strings.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "util/guard.h"
#include "util/null_argument.h"

namespace {

constexpr std::string_view kEnterprisesWord = "enterprises";
constexpr std::string_view kEnterprisesPrefix = "1.3.6.1.4.1";
constexpr uint32_t kVendorEnterprise = 9047;
constexpr int kEnterprisePosition = 6;  // where 9047 stands in 1.3.6.1.4.1.9047
constexpr int kBranchPosition = 7;      // the vendor branch below it

// One record and its own array of length sub-identifiers, all zero. The array
// is never a null pointer, not even for length 0, so that a record that exists
// always has an array to free.
zynoid *new_oid(int length) {
    if (length < 0 || length > INT16_MAX) return nullptr;
    auto *oid = static_cast<zynoid *>(malloc(sizeof(zynoid)));
    if (oid == nullptr) return nullptr;
    oid->length = static_cast<int16_t>(length);
    oid->subids = static_cast<uint32_t *>(calloc(length > 0 ? static_cast<size_t>(length) : 1, sizeof(uint32_t)));
    if (oid->subids == nullptr) {
        free(oid);
        return nullptr;
    }
    return oid;
}

// The number of sub-identifiers a record can be read for; a damaged record
// (negative length, no array) counts as empty.
int usable_length(const zynoid *oid) {
    if (oid == nullptr || oid->subids == nullptr || oid->length < 0) return 0;
    return oid->length;
}

zynoid *parse_dotted(const std::string &work) {
    // One sub-identifier more than there are dots: a text ending in "." or an
    // empty text leaves the last one 0, as new_oid made it.
    size_t dots = static_cast<size_t>(std::count(work.begin(), work.end(), '.'));
    if (dots >= static_cast<size_t>(INT16_MAX)) return nullptr;  // the length field cannot hold it
    zynoid *oid = new_oid(static_cast<int>(dots) + 1);
    if (oid == nullptr) return nullptr;

    const char *cursor = work.c_str();
    for (int stored = 0; *cursor != '\0' && stored < oid->length; ++stored) {
        // strtol: leading blanks and a sign accepted, no digits gives 0, and an
        // out-of-range number is clamped rather than undefined.
        oid->subids[stored] = static_cast<uint32_t>(strtol(cursor, nullptr, 10));
        const char *dot = strchr(cursor, '.');
        cursor = dot != nullptr ? dot + 1 : work.c_str() + work.size();
    }
    return oid;
}

// Builds a record of count values, each cut to its low 32 bits; count is taken
// as its low 16 bits, signed.
template <typename Value>
zynoid *oid_from_values(const Value *values, int count) {
    int length = static_cast<int16_t>(static_cast<uint16_t>(count));
    if (length > 0 && tav::null_argument(values)) return nullptr;
    zynoid *oid = new_oid(length);
    if (oid == nullptr) return nullptr;
    for (int i = 0; i < length; ++i) oid->subids[i] = static_cast<uint32_t>(values[i]);
    return oid;
}

}  // namespace

namespace tav {

bool format_dotted_oid(const zynoid *oid, char *text, size_t room) {
    if (text == nullptr || room == 0) return false;
    text[0] = '\0';
    size_t used = 0;
    int length = usable_length(oid);
    for (int i = 0; i < length; ++i) {
        char piece[kDottedCharsPerSubid + 4];
        // Signed on purpose: sub-identifiers of 2^31 and above read as negative numbers.
        int n = snprintf(piece, sizeof piece, i == 0 ? "%d" : ".%d", static_cast<int32_t>(oid->subids[i]));
        if (n < 0 || used + static_cast<size_t>(n) + 1 > room) return false;
        memcpy(text + used, piece, static_cast<size_t>(n) + 1);
        used += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace tav

extern "C" {

zynoid *zyn_make_oid_from_dot(const char *text) noexcept {
    if (tav::null_argument(text)) return nullptr;
    // Without memory for the work text there is no OID.
    return tav::guarded<zynoid *>(nullptr, [&] {
        std::string_view source(text);
        std::string work;
        if (source.size() >= kEnterprisesWord.size() &&
            strncasecmp(text, kEnterprisesWord.data(), kEnterprisesWord.size()) == 0) {
            work.reserve(kEnterprisesPrefix.size() + source.size() - kEnterprisesWord.size());
            work.append(kEnterprisesPrefix).append(source.substr(kEnterprisesWord.size()));
        } else {
            work.assign(source);
        }
        return parse_dotted(work);
    });
}

zynoid *zyn_make_oid_from_oid(const zynoid *oid) noexcept {
    if (tav::null_argument(oid) || oid->length < 0 || (oid->length > 0 && oid->subids == nullptr)) return nullptr;
    zynoid *copy = new_oid(oid->length);
    if (copy == nullptr) return nullptr;
    if (oid->length > 0) memcpy(copy->subids, oid->subids, static_cast<size_t>(oid->length) * sizeof(uint32_t));
    return copy;
}

zynoid *zyn_make_oid_from_ulp_length(const uint64_t *values, int count) noexcept {
    return oid_from_values(values, count);
}

zynoid *zyn_make_oid_from_intp_length(const int32_t *values, int count) noexcept {
    return oid_from_values(values, count);
}

// The caller's room holds 12 characters per sub-identifier and the terminator,
// which the longest dotted text of the record always fits.
void zyn_make_dot_from_oid(const zynoid *oid, char *text) noexcept {
    if (tav::null_argument(text)) return;
    size_t room = static_cast<size_t>(usable_length(oid)) * tav::kDottedCharsPerSubid + 1;
    tav::format_dotted_oid(oid, text, room);
}

void zyn_delete_oid(zynoid *oid) noexcept {
    if (oid == nullptr) return;
    free(oid->subids);
    free(oid);
}

int zyn_compare_oids(const zynoid *a, const zynoid *b) noexcept {
    int length_a = usable_length(a);
    int length_b = usable_length(b);
    int common = std::min(length_a, length_b);
    for (int i = 0; i < common; ++i) {
        if (a->subids[i] != b->subids[i]) return a->subids[i] > b->subids[i] ? 1 : -1;
    }
    return length_a > length_b ? 1 : length_a < length_b ? -1 : 0;
}

int zyn_same_branch_oids(const zynoid *a, const zynoid *b) noexcept {
    if (usable_length(a) <= kBranchPosition || usable_length(b) <= kBranchPosition) return 0;
    return a->subids[kEnterprisePosition] == kVendorEnterprise && b->subids[kEnterprisePosition] == kVendorEnterprise &&
           a->subids[kBranchPosition] == b->subids[kBranchPosition];
}

}  // extern "C"
