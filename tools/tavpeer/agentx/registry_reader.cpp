#include "registry_reader.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>

#include "tavcommon.h"
#include "util/raii.h"

namespace tavpeer::agentx {
namespace {

// Larger files are no registry records; they are refused unread.
constexpr std::size_t kMaxRecord = 16u << 20;
// As get_obj: a record that comes out short is read again, without pause.
constexpr int kTries = 21;

std::string field_text(const char *field, std::size_t width) { return std::string(field, strnlen(field, width)); }

// Reads the whole file at most once per try; false when it is not there,
// not a regular file, or too big.
bool read_bytes(const std::string &path, std::vector<unsigned char> &out) {
    for (int attempt = 0; attempt < kTries; ++attempt) {
        tav::UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
        if (!fd) return false;
        struct stat st {};
        if (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
        RegistryObject header{};
        ssize_t got = pread(fd.get(), &header, sizeof header, 0);
        if (got != static_cast<ssize_t>(sizeof header)) continue;
        std::size_t total = header.total_size;
        if (total < sizeof header || total > kMaxRecord) return false;
        out.assign(total, 0);
        std::size_t done = 0;
        while (done < total) {
            ssize_t n = pread(fd.get(), out.data() + done, total - done, static_cast<off_t>(done));
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        if (done == total) return true;
    }
    return false;
}

RegItem decode_item(const std::vector<unsigned char> &bytes, uint32_t position, std::size_t data_start) {
    RegistryItem record{};
    std::size_t at = REG_HEADER_LEN + static_cast<std::size_t>(position) * REG_ITEM_LEN;
    std::memcpy(&record, bytes.data() + at, sizeof record);
    RegItem item;
    item.position = position;
    item.name = field_text(record.name, sizeof record.name);
    item.type = record.type;
    item.access = record.access;
    item.state = record.state;
    item.size = record.size;
    item.length = record.length;
    // The value's place, relative to the item record, must fall inside the
    // data area; an offset that does not is left unread.
    // Bounded first, so that the sum cannot overflow.
    if (record.data_offset < -static_cast<int64_t>(at) || record.data_offset > static_cast<int64_t>(bytes.size()))
        return item;
    int64_t where = static_cast<int64_t>(at) + record.data_offset;
    if (where < static_cast<int64_t>(data_start) || where >= static_cast<int64_t>(bytes.size())) return item;
    auto start = static_cast<std::size_t>(where);
    std::size_t room = bytes.size() - start;
    const unsigned char *value = bytes.data() + start;
    switch (record.type) {
        case kTypeUnsigned:
        case kTypeSigned:
            if (room < 4) return item;
            std::memcpy(&item.number, value, 4);
            break;
        case kTypeString:
        case kTypeOid: {
            std::size_t limit = std::min<std::size_t>(room, record.size);
            item.bytes = field_text(reinterpret_cast<const char *>(value), limit);
            break;
        }
        case kTypeRaw:
            item.bytes.assign(reinterpret_cast<const char *>(value), std::min<std::size_t>(room, record.length));
            break;
        default:
            return item;
    }
    item.has_value = true;
    return item;
}

std::optional<RegObject> decode(const std::vector<unsigned char> &bytes, const std::string &path) {
    RegistryObject header{};
    std::memcpy(&header, bytes.data(), sizeof header);
    uint64_t expected = REG_HEADER_LEN + uint64_t{REG_ITEM_LEN} * header.item_count + header.data_size;
    if (expected != header.total_size || header.index_count > REG_MAX_INDEX) return std::nullopt;
    RegObject object;
    object.path = path;
    object.name = field_text(header.name, sizeof header.name);
    // A name that fills its field has no terminating zero: no agent writes
    // one, and the table's index takes 59 bytes at most.
    if (object.name.empty() || object.name.size() >= sizeof header.name) return std::nullopt;
    object.mailbox = header.mailbox;
    object.index.assign(header.index, header.index + header.index_count);
    std::size_t data_start = REG_HEADER_LEN + std::size_t{REG_ITEM_LEN} * header.item_count;
    object.items.reserve(header.item_count);
    for (uint32_t i = 0; i < header.item_count; ++i) object.items.push_back(decode_item(bytes, i, data_start));
    return object;
}

// The name and item count from the header alone; the rest is checked when
// the file is loaded.
std::optional<RegEntry> peek(const std::string &path) {
    tav::UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (!fd) return std::nullopt;
    struct stat st {};
    if (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    RegistryObject header{};
    for (int attempt = 0; attempt < kTries; ++attempt) {
        if (pread(fd.get(), &header, sizeof header, 0) != static_cast<ssize_t>(sizeof header)) continue;
        uint64_t expected = REG_HEADER_LEN + uint64_t{REG_ITEM_LEN} * header.item_count + header.data_size;
        if (expected != header.total_size || header.total_size > kMaxRecord) return std::nullopt;
        RegEntry entry{field_text(header.name, sizeof header.name), path, header.item_count};
        if (entry.name.empty() || entry.name.size() >= sizeof header.name) return std::nullopt;
        return entry;
    }
    return std::nullopt;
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
    std::vector<unsigned char> bytes;
    if (!read_bytes(path, bytes)) return std::nullopt;
    return decode(bytes, path);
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
