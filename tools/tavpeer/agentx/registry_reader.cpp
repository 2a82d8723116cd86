#include "registry_reader.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <span>
#include <string_view>

#include "registry/record_reader.h"
#include "tavcommon.h"
#include "util/raii.h"

namespace tavpeer::agentx {
namespace {

namespace reader = tav::registry;

// A value is read with its item's record when the file ends at most this far
// after that record, else by a read of its own.
constexpr std::size_t kOneRead = 16384;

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

// The item's own fields; no value yet.
void item_fields(uint32_t position, unsigned type, std::string_view name, unsigned access, unsigned state,
                 uint16_t size, uint16_t length, RegItem &item) {
    item.position = position;
    item.name.assign(name);
    item.type = type;
    item.access = access;
    item.state = state;
    item.size = size;
    item.length = length;
    item.has_value = false;
    item.number = 0;
    item.bytes.clear();
}

// The same from the item's record.
void item_fields(const RegistryItem &raw, uint32_t position, RegItem &item) {
    item_fields(position, raw.type, std::string_view(raw.name, strnlen(raw.name, sizeof raw.name)), raw.access,
                raw.state, raw.size, raw.length, item);
}

// The item's value, from the bytes reserved for it (readable_value's).
void item_value_from(const RegistryItem &raw, std::span<const unsigned char> reserved, RegItem &item) {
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
}

RegItem decode_item(const unsigned char *record, const RegistryObject &header, uint32_t position) {
    RegistryItem raw = raw_item(record, position);
    RegItem item;
    item_fields(raw, position, item);
    // Outside the data area, or not a type of value: left unread.
    if (auto where = readable_value(header, position, raw))
        item_value_from(raw, std::span(record + where->offset, where->size), item);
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
    RegEntry entry;
    entry.name = field_text(file.header.name, sizeof file.header.name);
    entry.path = path;
    entry.item_count = file.header.item_count;
    entry.total_size = file.header.total_size;
    entry.mailbox = file.header.mailbox;
    entry.index.assign(file.header.index, file.header.index + file.header.index_count);
    entry.items.reserve(file.header.item_count);
    entry.labels.reserve(file.header.item_count);
    for (uint32_t i = 0; i < file.header.item_count; ++i) {
        RegistryItem raw = raw_item(file.record.get(), i);
        entry.items.push_back({raw.type, readable_value(file.header, i, raw).has_value()});
        entry.labels.push_back({field_text(raw.name, sizeof raw.name), raw.access, raw.state, raw.size, raw.length});
    }
    return entry;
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

std::optional<RegEntry> RegistryReader::peek(const std::string &path, int fd) {
    reader::ReadOptions options = kFileOptions;
    options.tries = 1;  // the listing hears of the next change anyway
    reader::RecordFile file = reader::read_open_record(fd, options);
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

bool RegistryReader::read(const RegEntry &entry, uint32_t position, Wanted wanted, RegObject &out) {
    if (position >= entry.item_count || entry.items.size() != entry.item_count ||
        entry.labels.size() != entry.item_count)
        return false;
    out.name = entry.name;
    out.path = entry.path;
    out.mailbox = entry.mailbox;
    out.index.assign(entry.index.begin(), entry.index.end());
    out.items.resize(1);
    RegItem &item = out.items[0];
    const ItemLabel &label = entry.labels[position];
    item_fields(position, entry.items[position].type, label.name, label.access, label.state, label.size, label.length,
                item);
    out.written.reset();
    if (!wanted.value && !wanted.written) return true;

    tav::UniqueFd opened;
    int fd = entry.fd;
    struct stat status;
    if (fd < 0) {
        opened = open_record(entry.path, status);
        fd = opened.get();
    }
    if (fd < 0) {
        listing_.stale(entry.path);
        return false;
    }
    if (wanted.value && !read_value(fd, entry, position, item)) {
        listing_.stale(entry.path);
        return false;
    }
    if (wanted.written && fstat(fd, &status) == 0) out.written = status.st_mtim;
    return true;
}

// The item's record and its value, read now: the record must still be the
// one the listing knows (the same type, its value where the listing's sizes
// let it lie); the value then comes with the record's own name, access,
// state and length.
bool RegistryReader::read_value(int fd, const RegEntry &entry, uint32_t position, RegItem &item) {
    RegistryObject header{};
    header.item_count = entry.item_count;
    header.total_size = entry.total_size;
    // The item's record, and the rest of the file after it where that is
    // short (the values lie there): one read for both.
    const std::size_t at = REG_HEADER_LEN + std::size_t{REG_ITEM_LEN} * position;
    const std::size_t rest = entry.total_size - at;
    const std::size_t span = rest <= kOneRead ? rest : sizeof(RegistryItem);
    bytes_.resize(span);
    if (reader::read_at(fd, bytes_.data(), span, static_cast<off_t>(at)) != span) return false;
    RegistryItem raw{};
    std::memcpy(&raw, bytes_.data(), sizeof raw);
    auto where = readable_value(header, position, raw);
    if (ItemShape{raw.type, where.has_value()} != entry.items[position]) return false;
    item_fields(raw, position, item);
    if (!where) return true;
    const unsigned char *value = nullptr;
    if (where->offset >= at && where->offset + where->size <= at + span) {
        value = bytes_.data() + (where->offset - at);
    } else {
        value_.resize(where->size);
        if (reader::read_at(fd, value_.data(), where->size, static_cast<off_t>(where->offset)) != where->size)
            return false;
        value = value_.data();
    }
    item_value_from(raw, std::span(value, where->size), item);
    return true;
}

bool RegistryReader::read(const std::string &name, uint32_t position, Wanted wanted, RegObject &out) {
    if (name.empty() || name.size() >= REG_NAME_LEN) return false;
    // A file found changed is read again by the listing, a few times at most.
    constexpr int kTries = 3;
    for (int attempt = 0; attempt < kTries; ++attempt) {
        const std::vector<RegEntry> &all = entries();
        auto at = std::lower_bound(all.begin(), all.end(), name,
                                   [](const RegEntry &e, const std::string &n) { return name_before(e.name, n); });
        if (at == all.end() || at->name != name || position >= at->item_count) return false;
        if (read(*at, position, wanted, out)) return true;
    }
    return false;
}

}  // namespace tavpeer::agentx
