#include "registry_reader.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>

#include "registry/record_reader.h"
#include "tavcommon.h"
#include "util/raii.h"

namespace tavpeer::agentx {
namespace {

namespace reader = tav::registry;

// Registry files are served from where agents keep them, never through a link.
constexpr reader::ReadOptions kFileOptions{.follow_links = false, .limit = reader::kToolRecordLimit};

std::string field_text(const char *field, std::size_t width) { return std::string(field, strnlen(field, width)); }

RegItem decode_item(const unsigned char *record, const RegistryObject &header, uint32_t position) {
    RegistryItem raw{};
    std::memcpy(&raw, record + REG_HEADER_LEN + std::size_t{REG_ITEM_LEN} * position, sizeof raw);
    RegItem item;
    item.position = position;
    item.name = field_text(raw.name, sizeof raw.name);
    item.type = raw.type;
    item.access = raw.access;
    item.state = raw.state;
    item.size = raw.size;
    item.length = raw.length;
    auto where = reader::item_value(header, position, raw);
    if (!where) return item;  // outside the data area: left unread
    std::span<const unsigned char> reserved(record + where->offset, where->size);
    switch (raw.type) {
        case kTypeUnsigned:
        case kTypeSigned: {
            auto number = reader::value_number(reserved);
            if (!number) return item;
            item.number = *number;
            break;
        }
        case kTypeString:
        case kTypeOid:
            item.bytes = reader::value_text(reserved);
            break;
        case kTypeRaw: {
            auto bytes = reader::value_raw(reserved, raw.length);
            item.bytes.assign(reinterpret_cast<const char *>(bytes.data()), bytes.size());
            break;
        }
        default:
            return item;
    }
    item.has_value = true;
    return item;
}

RegObject decode(const unsigned char *record, const RegistryObject &header, const std::string &path) {
    RegObject object;
    object.path = path;
    object.name = field_text(header.name, sizeof header.name);
    object.mailbox = header.mailbox;
    object.index.assign(header.index, header.index + header.index_count);
    object.items.reserve(header.item_count);
    for (uint32_t i = 0; i < header.item_count; ++i) object.items.push_back(decode_item(record, header, i));
    return object;
}

// The name and item count from the header alone; the rest is checked when
// the file is loaded.
std::optional<RegEntry> peek(const std::string &path) {
    reader::ReadOptions options = kFileOptions;
    options.header_only = true;
    reader::RecordFile file = reader::read_record_file(path.c_str(), options);
    if (file.fault != reader::Fault::none) return std::nullopt;
    return RegEntry{field_text(file.header.name, sizeof file.header.name), path, file.header.item_count};
}

void scan(const std::string &dir, int depth, std::vector<RegEntry> &out) {
    std::unique_ptr<DIR, tav::DirCloser> listing(opendir(dir.c_str()));
    if (!listing) return;
    while (dirent *entry = readdir(listing.get())) {
        if (entry->d_name[0] == '.') continue;
        std::string path = dir + "/" + entry->d_name;
        struct stat st {};
        if (lstat(path.c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            if (depth > 0) scan(path, depth - 1, out);
        } else if (S_ISREG(st.st_mode)) {
            if (auto found = peek(path)) out.push_back(std::move(*found));
        }
    }
}

}  // namespace

bool name_before(const std::string &a, const std::string &b) {
    if (a.size() != b.size()) return a.size() < b.size();
    return std::memcmp(a.data(), b.data(), a.size()) < 0;
}

RegistryReader::RegistryReader(std::string directory) : directory_(std::move(directory)) {}

std::vector<RegEntry> RegistryReader::list() const {
    std::vector<RegEntry> found;
    scan(directory_, 1, found);
    // One object per name: the file at directory/name wins over stray copies.
    std::stable_sort(found.begin(), found.end(), [&](const RegEntry &a, const RegEntry &b) {
        if (a.name != b.name) return name_before(a.name, b.name);
        return (a.path == directory_ + "/" + a.name) > (b.path == directory_ + "/" + b.name);
    });
    found.erase(
        std::unique(found.begin(), found.end(), [](const RegEntry &a, const RegEntry &b) { return a.name == b.name; }),
        found.end());
    return found;
}

std::optional<RegObject> RegistryReader::load_file(const std::string &path) {
    reader::RecordFile file = reader::read_record_file(path.c_str(), kFileOptions);
    if (!file.record) return std::nullopt;
    return decode(file.record.get(), file.header, path);
}

std::optional<RegObject> RegistryReader::load(const std::string &name) const {
    if (name.empty() || name.size() >= REG_NAME_LEN) return std::nullopt;
    // Names never climb out of the directory.
    if (name.find("..") == std::string::npos) {
        auto object = load_file(directory_ + "/" + name);
        if (object && object->name == name) return object;
    }
    for (const RegEntry &entry : list()) {
        if (entry.name != name) continue;
        auto object = load_file(entry.path);
        if (object && object->name == name) return object;
    }
    return std::nullopt;
}

}  // namespace tavpeer::agentx
