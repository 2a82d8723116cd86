// Read-only view of registry files for dump and set: the object record and its
// items, checked by the library's record reader (registry/record_reader.h)
// before anything is read from them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tavcommon.h"

namespace tavpeer {

struct ItemView {
    unsigned number = 0;
    RegistryItem record{};
    std::string name;
    // Where the value lies in the record's bytes, once checked to lie inside
    // the data area; empty when it does not.
    std::optional<std::size_t> value_offset;
    std::string problem;
};

struct ObjectView {
    RegistryObject header{};
    std::string path, name;
    std::vector<int32_t> index;
    std::vector<ItemView> items;
    std::vector<unsigned char> bytes;  // the whole record

    const ItemView *item(const std::string &name_or_number) const;
};

struct ObjectResult {
    std::optional<ObjectView> object;
    std::string error;  // why the bytes are not a readable record
};

// Checks and decodes a record; bytes past the record's total size are ignored.
ObjectResult parse_object(std::vector<unsigned char> bytes);
// Reads a registry file (regular files only, records of at most 16 MiB) and
// decodes it; the reader tries again while the file's writer may be busy.
// follow_links false: a symbolic link at file is not opened.
ObjectResult load_object_file(const std::string &file, bool follow_links = true);

// The value as text: numbers in decimal, texts quoted and escaped, raw
// bytes in hexadecimal.
std::string format_value(const ObjectView &object, const ItemView &item);

// Names of the codes, from the library's tables, or the number when a code
// has no name.
std::string type_name(unsigned code);
std::string access_name(unsigned code);
std::string state_name(unsigned code);

}  // namespace tavpeer
