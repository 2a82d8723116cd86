// The registry as the subagent serves it: registry files read and checked by
// the library's record reader (registry/record_reader.h), the same rule as
// get_obj and dump, and turned into plain values. Values are read from their
// file whenever they are asked for; only the listing of the files and their
// headers are kept between requests (registry_listing.h). A GET or GETNEXT
// of a value reads just its item's record and the value, from the file the
// listing keeps open, and checks them against the layout the listing knows.
//
// This header and the code behind it know the record layout; the SNMP side
// (which must not see the library's header, see subagent.h) knows only these
// types.
#pragma once

#include <cstdint>
#include <ctime>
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
    std::optional<timespec> written;  // the file's modification time, when asked for
};

// What one instance of the table needs from its file at the request
// (RegistryReader::read); the rest is the listing's.
struct Wanted {
    bool value = false;    // the item's value (with its item's record)
    bool written = false;  // the file's modification time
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
    // The object of an entry with the item at position (items then holds
    // that one item; out keeps its memory from call to call): its header and
    // item record as the listing keeps them, up to date with the watch, and
    // what wanted names read from the file now, through the descriptor the
    // listing keeps, else by path. False when the file no longer holds that
    // object in that layout: the listing then reads it again at its next call.
    bool read(const RegEntry &entry, uint32_t position, Wanted wanted, RegObject &out);
    // The same for the object of that name in the listing; false also when
    // there is none, or it has no item at position.
    bool read(const std::string &name, uint32_t position, Wanted wanted, RegObject &out);
    // One file, or nothing when it is not a whole, consistent record.
    static std::optional<RegObject> load_file(const std::string &path);
    // The listing's view of one file (path, open as fd), from a single read.
    static std::optional<RegEntry> peek(const std::string &path, int fd);

    // See RegistryListing.
    int hand_over_watch() { return listing_.hand_over_watch(); }
    void take_events() { listing_.take_events(); }

    const std::string &directory() const { return directory_; }

private:
    // The object of that name read by load: from directory/name, else from
    // the listing's file of that name; the object read must bear the name.
    std::optional<RegObject> find(const std::string &name,
                                  const std::function<std::optional<RegObject>(const std::string &path)> &load);

    bool read_value(int fd, const RegEntry &entry, uint32_t position, RegItem &item);

    std::string directory_;
    RegistryListing listing_;
    // The bytes last read: an item's record (and what followed it), a value.
    std::vector<unsigned char> bytes_, value_;
};

}  // namespace tavpeer::agentx
