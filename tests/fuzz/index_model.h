// The rules of instance names (objB.3.-1 is objB with the index 3, -1) and
// of index order, written out a second time for the targets to check the
// library's answers against.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace indexmodel {

// The low 32 bits of the decimal number a text starts with (leading blanks
// and a sign accepted, no digits 0).
inline uint32_t low_bits(const std::string &number) {
    return static_cast<uint32_t>(strtol(number.c_str(), nullptr, 10));
}

inline bool starts_index(char c) { return (c >= '0' && c <= '9') || c == '-'; }

// The length of the base name: up to the first '.' followed by a digit or '-'.
inline size_t base_length(const std::string &name) {
    size_t end = 0;
    while (end < name.size() && !(name[end] == '.' && end + 1 < name.size() && starts_index(name[end + 1]))) ++end;
    return end;
}

// Where get_index_num finds the index: after a '.' followed by a digit or
// '-'; the character after any other '.' is stepped over unexamined.
inline std::optional<size_t> index_start(const std::string &name) {
    for (size_t i = 0; i < name.size();) {
        if (name[i] != '.') {
            ++i;
        } else if (i + 1 < name.size() && starts_index(name[i + 1])) {
            return i + 1;
        } else {
            i += 2;
        }
    }
    return std::nullopt;
}

// The values of an index suffix: its pieces between dots, empty ones left
// out, no more than limit of them.
inline std::vector<int32_t> index_values(const std::string &suffix, size_t limit) {
    std::vector<int32_t> values;
    size_t start = 0;
    while (start <= suffix.size() && values.size() < limit) {
        size_t dot = std::min(suffix.find('.', start), suffix.size());
        if (dot > start) values.push_back(static_cast<int32_t>(low_bits(suffix.substr(start, dot - start))));
        start = dot + 1;
    }
    return values;
}

// intcmp: the first position is compared whatever the count, and a
// difference is the 32-bit one, wrapping around.
inline int intcmp(const int32_t *a, const int32_t *b, int count) {
    int i = 0;
    do {
        if (a[i] != b[i]) return static_cast<int32_t>(static_cast<uint32_t>(a[i]) - static_cast<uint32_t>(b[i]));
    } while (++i < count);
    return 0;
}

}  // namespace indexmodel
