// The registry as the subagent serves it: registry files read and checked by
// the library's record reader (registry/record_reader.h), the same rule as
// get_obj and dump, and turned into plain values. Values are read from their
// file whenever they are asked for; only the listing of the files and their
// headers are kept between requests (registry_listing.h).
//
// This header and the code behind it know the record layout; the SNMP side
// (which must not see the library's header, see subagent.h) knows only these
// types.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "item_codes.h"
#include "registry_listing.h"

namespace tavpeer::agentx {

struct RegItem {
    uint32_t position = 0;  // index of the item within its object
    std::string name;
    unsigned type = 0, access = 0, state = 0;
    uint16_t size = 0, length = 0;
    bool has_value = false;  // the value lies inside the record's data area
    uint32_t number = 0;     // UNSIGNED and SIGNED (bit pattern)
    std::string bytes;       // STRING and OID text, RAW bytes
};

struct RegObject {
    std::string name, path;
    int64_t mailbox = -1;
    std::vector<int32_t> index;
    std::vector<RegItem> items;
};

class RegistryReader {
public:
    explicit RegistryReader(std::string directory);

    // The listing's entries (see RegistryListing::entries), up to date; a
    // reference valid until the next call of a member.
    const std::vector<RegEntry> &entries() { return listing_.entries(); }
    std::vector<RegEntry> list() { return entries(); }
    // The object of that name: first at directory/name, where agents put it,
    // else wherever the listing has it.
    std::optional<RegObject> load(const std::string &name);
    // The same with only the item at position read (items then holds that
    // one item), or nothing when the object has no such item.
    std::optional<RegObject> load_item(const std::string &name, uint32_t position);
    // A file of the listing read now, with only the item at position, checked
    // against the entry: nothing when the file no longer holds that object in
    // that layout (the listing then reads it again at its next call).
    std::optional<RegObject> load_entry_item(const RegEntry &entry, uint32_t position);
    // One file, or nothing when it is not a whole, consistent record.
    static std::optional<RegObject> load_file(const std::string &path);
    // The listing's view of one file, from a single read.
    static std::optional<RegEntry> peek(const std::string &path);

    const std::string &directory() const { return directory_; }

private:
    // The object of that name read by load: from directory/name, else from
    // the listing's file of that name; the object read must bear the name.
    std::optional<RegObject> find(const std::string &name,
                                  const std::function<std::optional<RegObject>(const std::string &path)> &load);

    std::string directory_;
    RegistryListing listing_;
};

}  // namespace tavpeer::agentx
