// The registry as the subagent serves it: registry files read and checked by
// the library's record reader (registry/record_reader.h), the same rule as
// get_obj and dump, and turned into plain values.
//
// This header and the code behind it know the record layout; the SNMP side
// (which must not see the library's header, see subagent.h) knows only these
// types.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tavpeer::agentx {

// Item value types and codes, as the registry records hold them.
enum : unsigned { kTypeUnsigned = 0, kTypeSigned = 1, kTypeString = 2, kTypeRaw = 3, kTypeOid = 4 };
enum : unsigned { kAccessReadOnly = 2 };
enum : unsigned { kStateDisabled = 0 };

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

// What a scan of the directory learns from a file's header alone.
struct RegEntry {
    std::string name, path;
    uint32_t item_count = 0;
};

class RegistryReader {
public:
    explicit RegistryReader(std::string directory);

    // Every readable registry file in the directory and its subdirectories
    // (two levels, where agents keep them), one per object name, ordered as
    // the name sorts in an SNMP index: shorter names first, then bytewise.
    std::vector<RegEntry> list() const;
    // The object of that name: first at directory/name, where agents put it,
    // else wherever a scan finds it.
    std::optional<RegObject> load(const std::string &name) const;
    // One file, or nothing when it is not a whole, consistent record.
    static std::optional<RegObject> load_file(const std::string &path);

    const std::string &directory() const { return directory_; }

private:
    std::string directory_;
};

// Index order of object names in the registry table.
bool name_before(const std::string &a, const std::string &b);

}  // namespace tavpeer::agentx
