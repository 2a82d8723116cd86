// Bounded access to the structures of the table copy. Every structure handed
// out lies wholly inside the copy: its header, its formatted area and its
// string area up to the closing double NUL. Fields past a short formatted area
// read as a fallback value instead of the bytes of the next structure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "smbios/layouts.h"
#include "smbios/table.h"

namespace tav::smbios {

class Record {
public:
    // The structure that starts at p, when p lies in the table copy and the
    // whole structure fits before its end.
    static std::optional<Record> at(const uint8_t *p);
    // The structure at a byte offset of the table copy.
    static std::optional<Record> at_offset(size_t offset);

    uint8_t *data() const { return start_; }
    uint8_t type() const { return start_[header::kType]; }
    uint8_t length() const { return start_[header::kLength]; }
    uint16_t handle() const { return word(header::kHandle); }
    // Offset of the byte after the structure's double NUL.
    size_t end_offset() const { return end_offset_; }

    bool has(size_t offset, size_t width) const { return offset + width <= length(); }
    uint8_t byte(size_t offset, uint8_t fallback = 0) const;
    uint16_t word(size_t offset, uint16_t fallback = 0) const;
    uint32_t dword(size_t offset, uint32_t fallback = 0) const;
    std::optional<uint8_t> byte_if_present(size_t offset) const;
    std::optional<uint16_t> word_if_present(size_t offset) const;

    // String number n (from 1); the empty text for 0 or past the last string.
    char *string(unsigned n) const;
    // The string whose number the byte at offset holds.
    char *string_field(size_t offset) const { return string(byte(offset)); }

private:
    Record(uint8_t *start, size_t end_offset) : start_(start), end_offset_(end_offset) {}
    uint8_t *start_;
    size_t end_offset_;
};

// The structure after prev, or the first one; none at the end of the table or
// at the first structure that does not fit in it.
std::optional<Record> next_record(const std::optional<Record> &prev);

// Calls visit(record) for each structure in table order until it returns
// false; stops as well when the table copy is released meanwhile (by an
// agent's callback), so that no walk goes on in released memory.
template <typename Visit>
void for_each_record(Visit visit) {
    unsigned generation = table_generation();
    for (auto record = next_record(std::nullopt); record; record = next_record(record)) {
        if (!visit(*record) || generation != table_generation()) return;
    }
}

// The same for the structures of one type.
template <typename Visit>
void for_each_record_of_type(uint8_t type, Visit visit) {
    for_each_record([&](const Record &record) { return record.type() != type || visit(record); });
}

// The first structure of a type for which match(record) holds.
template <typename Match>
std::optional<Record> first_record_of_type(uint8_t type, Match match) {
    std::optional<Record> found;
    for_each_record_of_type(type, [&](const Record &record) {
        if (!match(record)) return true;
        found = record;
        return false;
    });
    return found;
}

// The instance-th structure of a type (from 0), as SmbGetRecordByType counts.
std::optional<Record> record_by_type(uint8_t type, unsigned instance);
std::optional<Record> record_by_handle(uint16_t handle);
// The position-th structure of the table (from 0).
std::optional<Record> record_by_position(unsigned position);
bool has_record_of_type(uint8_t type);

// The always-empty text handed out for missing strings; not inside the table.
char *empty_text();

}  // namespace tav::smbios
