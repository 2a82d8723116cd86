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

namespace {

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

// A record of length values, each cut to its low 32 bits.
template <typename Value>
zynoid *values_oid(const Value *values, int length) {
    zynoid *oid = new_oid(length);
    if (oid == nullptr) return nullptr;
    for (int i = 0; i < length; ++i) oid->subids[i] = static_cast<uint32_t>(values[i]);
    return oid;
}

}  // namespace

namespace tav {

zynoid *oid_from_dotted(const char *text) noexcept {
    // Without memory for the work text there is no OID.
    return guarded<zynoid *>(nullptr, [&] {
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

zynoid *copy_oid(const zynoid &oid) {
    zynoid *copy = new_oid(oid.length);
    if (copy == nullptr) return nullptr;
    if (oid.length > 0) memcpy(copy->subids, oid.subids, static_cast<size_t>(oid.length) * sizeof(uint32_t));
    return copy;
}

zynoid *oid_from_values(const uint64_t *values, int length) { return values_oid(values, length); }

zynoid *oid_from_values(const int32_t *values, int length) { return values_oid(values, length); }

void delete_oid(zynoid *oid) {
    if (oid == nullptr) return;
    free(oid->subids);
    free(oid);
}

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

// The caller's room holds 12 characters per sub-identifier and the terminator,
// which the longest dotted text of the record always fits.
void write_dotted_oid(const zynoid *oid, char *text) {
    size_t room = static_cast<size_t>(usable_length(oid)) * kDottedCharsPerSubid + 1;
    format_dotted_oid(oid, text, room);
}

int compare_oids(const zynoid *a, const zynoid *b) {
    int length_a = usable_length(a);
    int length_b = usable_length(b);
    int common = std::min(length_a, length_b);
    for (int i = 0; i < common; ++i) {
        if (a->subids[i] != b->subids[i]) return a->subids[i] > b->subids[i] ? 1 : -1;
    }
    return length_a > length_b ? 1 : length_a < length_b ? -1 : 0;
}

bool same_branch(const zynoid *a, const zynoid *b) {
    if (usable_length(a) <= kBranchPosition || usable_length(b) <= kBranchPosition) return false;
    return a->subids[kEnterprisePosition] == kVendorEnterprise && b->subids[kEnterprisePosition] == kVendorEnterprise &&
           a->subids[kBranchPosition] == b->subids[kBranchPosition];
}

}  // namespace tav
