// Walking the table copy: the bounded structure view, the walker, the lookups
// by type, handle and position, and string fetches.
#include "smbios/record.h"

#include <cstring>

namespace tav::smbios {
namespace {

// Turns the raw SMBIOS table copy into bounds-checked views and serves lookups by type, handle,
// position and string number. Views are made through Record::at_offset, which accepts a structure
// only if its header, formatted area and strings fit in the copy. The walk passes the end offset
// of one view back to it, so the first structure that does not fit ends the walk. The C functions
// wrap these lookups and hand out structure pointers into the copy, which become invalid when the
// table is released.
char the_empty_text[1];

// Offset of the byte after the double NUL that closes the string area
// starting at offset from, when both NULs lie inside the copy.
std::optional<size_t> string_area_end(std::span<const uint8_t> copy, size_t from) {
    const uint8_t *p = copy.data() + from, *end = copy.data() + copy.size();
    // Two bytes must remain for a double NUL; this also keeps the search length below at least 1.
    while (end - p >= 2) {
        // A NUL that has a byte after it inside the copy.
        auto *nul = static_cast<const uint8_t *>(memchr(p, 0, static_cast<size_t>(end - p - 1)));
        if (nul == nullptr) break;
        // With from = 10 and the bytes 'A', 0, 0, the first NUL is at 11 and the result is 13. A
        // structure without strings has just the two NULs and ends at from + 2.
        if (nul[1] == 0) return static_cast<size_t>(nul - copy.data()) + 2;
        p = nul + 1;
    }
    return std::nullopt;
}

}  // namespace

char *empty_text() {
    the_empty_text[0] = '\0';  // a caller may have written into it
    return the_empty_text;
}

std::optional<Record> Record::at_offset(size_t offset) {
    std::span<uint8_t> copy = table();
    // The first test must come first: it keeps the unsigned subtraction from wrapping around.
    if (offset >= copy.size() || copy.size() - offset < header::kSize) return std::nullopt;
    size_t length = copy[offset + header::kLength];
    if (length < header::kSize || length > copy.size() - offset) return std::nullopt;
    auto end = string_area_end(copy, offset + length);
    if (!end) return std::nullopt;
    return Record(copy.data() + offset, *end);
}

std::optional<Record> Record::at(const uint8_t *p) {
    std::span<uint8_t> copy = table();
    auto address = reinterpret_cast<uintptr_t>(p);
    auto base = reinterpret_cast<uintptr_t>(copy.data());
    // Compared as integers, since p may point outside the copy. Only the range is checked, so the
    // caller must pass the start of a structure.
    if (p == nullptr || copy.empty() || address < base || address - base >= copy.size()) return std::nullopt;
    return at_offset(address - base);
}

uint8_t Record::byte(size_t offset, uint8_t fallback) const { return has(offset, 1) ? start_[offset] : fallback; }

uint16_t Record::word(size_t offset, uint16_t fallback) const {
    if (!has(offset, 2)) return fallback;
    // The low byte comes first: 0x34, 0x12 reads as 0x1234 on any host.
    return static_cast<uint16_t>(start_[offset] | start_[offset + 1] << 8);
}

uint32_t Record::dword(size_t offset, uint32_t fallback) const {
    if (!has(offset, 4)) return fallback;
    uint32_t value = 0;
    // Runs from the highest byte down, so the byte at offset ends up lowest.
    for (size_t i = 4; i-- > 0;) value = value << 8 | start_[offset + i];
    return value;
}

std::optional<uint8_t> Record::byte_if_present(size_t offset) const {
    if (!has(offset, 1)) return std::nullopt;
    return start_[offset];
}

std::optional<uint16_t> Record::word_if_present(size_t offset) const {
    if (!has(offset, 2)) return std::nullopt;
    return word(offset);
}

char *Record::string(unsigned n) const {
    // The string area is [first, last): every string in it ends in a NUL, and
    // the byte at last - 1 is the closing NUL.
    uint8_t *base = table().data();
    uint8_t *p = start_ + length();
    uint8_t *last = base + end_offset_ - 1;
    if (n == 0) return empty_text();
    for (unsigned i = 1; p < last && *p != 0; ++i) {
        if (i == n) return reinterpret_cast<char *>(p);
        // The search cannot fail: p is before last, and the byte at last - 1 is a NUL. For "A",
        // "BC" and n = 2, the first pass skips "A" and the second returns "BC".
        p = static_cast<uint8_t *>(memchr(p, 0, static_cast<size_t>(last - p))) + 1;
    }
    return empty_text();
}

std::optional<Record> next_record(const std::optional<Record> &prev) {
    // Without a previous structure the walk starts at offset 0.
    return Record::at_offset(prev ? prev->end_offset() : 0);
}

std::optional<Record> record_by_type(uint8_t type, unsigned instance) {
    std::optional<Record> found;
    unsigned count = 0;
    for_each_record_of_type(type, [&](const Record &record) {
        if (count++ != instance) return true;
        found = record;
        return false;
    });
    return found;
}

std::optional<Record> record_by_handle(uint16_t handle) {
    std::optional<Record> found;
    for_each_record([&](const Record &record) {
        if (record.handle() != handle) return true;
        found = record;
        return false;
    });
    return found;
}

std::optional<Record> record_by_position(unsigned position) {
    unsigned count = 0;
    std::optional<Record> found;
    for_each_record([&](const Record &record) {
        if (count++ != position) return true;
        found = record;
        return false;
    });
    return found;
}

bool has_record_of_type(uint8_t type) { return record_by_type(type, 0).has_value(); }

}  // namespace tav::smbios
