/*
 * Reads registry record files and decodes them into objects with typed items, either whole or with
 * a single item. A lookup by name tries the file of that name directly under the directory first
 * and turns to the listing only when that fails. The listing calls back into peek for each file it
 * has to read, and keeps only names and item layouts, so values are read from the file at each
 * load. A caller that already holds a listing entry skips the search, but gets a value only while
 * the file still has the entry's layout; otherwise the file is marked to be read again.
 */
#include "registry_reader.h"

#include <cstddef>
#include <cstring>

#include "registry/record_reader.h"
#include "tavcommon.h"

namespace tavpeer::agentx {
namespace {

namespace reader = tav::registry;

// Registry files are served from where agents keep them, never through a link.
constexpr reader::ReadOptions kFileOptions{.follow_links = false, .limit = reader::kToolRecordLimit};

// strnlen stops at width, so a field filled to its last byte, with no terminating zero, is still
// read within its bounds.
std::string field_text(const char *field, std::size_t width) { return std::string(field, strnlen(field, width)); }

// Items follow the header back to back: position 2 starts at REG_HEADER_LEN + 2 * REG_ITEM_LEN.
// Copying avoids any need for alignment in the buffer. position is not checked here, so callers
// keep it below the header's item_count.
RegistryItem raw_item(const unsigned char *record, uint32_t position) {
    RegistryItem raw{};
    std::memcpy(&raw, record + REG_HEADER_LEN + std::size_t{REG_ITEM_LEN} * position, sizeof raw);
    return raw;
}

// Where the item's value lies, when its type can be read from there: a
// number needs four bytes; a text or raw bytes take what is reserved.
std::optional<reader::ValueBytes> readable_value(const RegistryObject &header, uint32_t position,
                                                 const RegistryItem &raw) {
    auto where = reader::item_value(header, position, raw);
    if (!where) return std::nullopt;
    switch (raw.type) {
        case kTypeUnsigned:
        case kTypeSigned:
            // decode_item dereferences the number it reads without a check and relies on this one.
            if (where->size < sizeof(uint32_t)) return std::nullopt;
            return where;
        case kTypeString:
        case kTypeOid:
        case kTypeRaw:
            return where;
        default:
            return std::nullopt;
    }
}

// Name, type, access, state and the sizes are filled in even when the value cannot be read;
// has_value is set last and tells the two cases apart. The value is copied into the item, so it
// outlives the record buffer.
RegItem decode_item(const unsigned char *record, const RegistryObject &header, uint32_t position) {
    RegistryItem raw = raw_item(record, position);
    RegItem item;
    item.position = position;
    item.name = field_text(raw.name, sizeof raw.name);
    item.type = raw.type;
    item.access = raw.access;
    item.state = raw.state;
    item.size = raw.size;
    item.length = raw.length;
    auto where = readable_value(header, position, raw);
    if (!where) return item;  // outside the data area, or not a type of value: left unread
    std::span<const unsigned char> reserved(record + where->offset, where->size);
    switch (raw.type) {
        case kTypeUnsigned:
        case kTypeSigned:
            item.number = *reader::value_number(reserved);
            break;
        case kTypeString:
        case kTypeOid:
            item.bytes = reader::value_text(reserved);
            break;
        case kTypeRaw: {
            auto bytes = reader::value_raw(reserved, raw.length);
            item.bytes.assign(reinterpret_cast<const char *>(bytes.data()), bytes.size());
            break;
        }
    }
    item.has_value = true;
    return item;
}

// The object with every item, or with only the one at *only.
RegObject decode(const unsigned char *record, const RegistryObject &header, const std::string &path,
                 std::optional<uint32_t> only = std::nullopt) {
    RegObject object;
    object.path = path;
    object.name = field_text(header.name, sizeof header.name);
    object.mailbox = header.mailbox;
    object.index.assign(header.index, header.index + header.index_count);
    // The single item ends up at items[0] whatever its number: with *only 5, items[0].position is
    // 5. Only a whole object may be indexed by item number.
    if (only) {
        object.items.push_back(decode_item(record, header, *only));
        return object;
    }
    object.items.reserve(header.item_count);
    for (uint32_t i = 0; i < header.item_count; ++i) object.items.push_back(decode_item(record, header, i));
    return object;
}

// What the listing keeps of a record read whole.
RegEntry shapes_of(const reader::RecordFile &file, const std::string &path) {
    RegEntry entry{field_text(file.header.name, sizeof file.header.name), path, file.header.item_count, {}};
    entry.items.reserve(file.header.item_count);
    for (uint32_t i = 0; i < file.header.item_count; ++i) {
        RegistryItem raw = raw_item(file.record.get(), i);
        // An item without a readable value gets a shape too, so that an index in items stays the
        // item's position in the record.
        entry.items.push_back({raw.type, readable_value(file.header, i, raw).has_value()});
    }
    return entry;
}

// Whether a record read whole still is what the listing knows of its file.
bool same_layout(const reader::RecordFile &file, const RegEntry &entry) {
    // The counts are compared first because the loop below indexes both the record and entry.items
    // up to item_count.
    if (file.header.item_count != entry.item_count || entry.items.size() != entry.item_count ||
        field_text(file.header.name, sizeof file.header.name) != entry.name)
        return false;
    for (uint32_t i = 0; i < entry.item_count; ++i) {
        RegistryItem raw = raw_item(file.record.get(), i);
        // Only type and readability count: a number rewritten from 5 to 6 leaves the layout the
        // same, while a changed type does not.
        if (ItemShape{raw.type, readable_value(file.header, i, raw).has_value()} != entry.items[i]) return false;
    }
    return true;
}

// The position is checked against the record just read, not against what a listing said earlier.
std::optional<RegObject> read_item(const std::string &path, uint32_t position) {
    reader::RecordFile file = reader::read_record_file(path.c_str(), kFileOptions);
    if (!file.record || position >= file.header.item_count) return std::nullopt;
    return decode(file.record.get(), file.header, path, position);
}

}  // namespace

// directory is copied for the first member and moved into the second. Members are initialized in
// the order the class declares them, so directory_ has to stay declared before listing_.
RegistryReader::RegistryReader(std::string directory)
    : directory_(directory), listing_(std::move(directory), &RegistryReader::peek) {}

std::optional<RegObject> RegistryReader::load_file(const std::string &path) {
    reader::RecordFile file = reader::read_record_file(path.c_str(), kFileOptions);
    if (!file.record) return std::nullopt;
    return decode(file.record.get(), file.header, path);
}

std::optional<RegEntry> RegistryReader::peek(const std::string &path) {
    reader::ReadOptions options = kFileOptions;
    options.tries = 1;  // the listing hears of the next change anyway
    reader::RecordFile file = reader::read_record_file(path.c_str(), options);
    if (!file.record) return std::nullopt;
    return shapes_of(file, path);
}

// Both searches go through here; load decides whether a path yields the whole object or one item.
// The direct path comes first because a hit there costs one file read and leaves the listing
// alone.
std::optional<RegObject> RegistryReader::find(
    const std::string &name, const std::function<std::optional<RegObject>(const std::string &path)> &load) {
    if (name.empty() || name.size() >= REG_NAME_LEN) return std::nullopt;
    // Names never climb out of the directory.
    std::string direct = directory_ + "/" + name;
    if (name.find("..") == std::string::npos) {
        auto object = load(direct);
        // The name inside the record decides, not the file's name, so a copy of another object's
        // file is not served under this name.
        if (object && object->name == name) return object;
    }
    const std::vector<RegEntry> &all = entries();
    // The search must use the order the listing is sorted in, where "zz" comes before "abc"
    // because it is shorter. Plain string comparison could miss names that are there.
    auto at = std::lower_bound(all.begin(), all.end(), name,
                               [](const RegEntry &e, const std::string &n) { return name_before(e.name, n); });
    if (at == all.end() || at->name != name || at->path == direct) return std::nullopt;
    std::string path = at->path;  // the listing may change under load
    auto object = load(path);
    // Checked again because the file may have been rewritten since the listing read it.
    if (object && object->name == name) return object;
    return std::nullopt;
}

std::optional<RegObject> RegistryReader::load(const std::string &name) { return find(name, load_file); }

std::optional<RegObject> RegistryReader::load_item(const std::string &name, uint32_t position) {
    return find(name, [position](const std::string &path) { return read_item(path, position); });
}

// The caller chose the position from entry, so a value from a record laid out otherwise could
// belong to another item or have another type. same_layout also proves the counts equal, which
// keeps position inside the record that decode reads.
std::optional<RegObject> RegistryReader::load_entry_item(const RegEntry &entry, uint32_t position) {
    reader::RecordFile file = reader::read_record_file(entry.path.c_str(), kFileOptions);
    if (file.record && position < entry.item_count && same_layout(file, entry))
        return decode(file.record.get(), file.header, entry.path, position);
    // A failed read, a changed layout and a position out of range all end here. The path is only
    // noted: entry stays valid, and the file is read again at the next call for the entries.
    listing_.stale(entry.path);
    return std::nullopt;
}

}  // namespace tavpeer::agentx
