#include "registry_view.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "text_escape.h"
#include "util/raii.h"

namespace tavpeer {
namespace {

template <std::size_t N>
std::string field_text(const char (&field)[N], bool &terminated) {
    std::size_t length = strnlen(field, N);
    terminated = length < N;
    return std::string(field, length);
}

std::string code_name(const char *const *table, std::size_t entries, unsigned code) {
    if (code < entries && table[code] != nullptr) return table[code];
    return std::to_string(code);
}

// Reads at most limit + 1 bytes, so that a larger file shows itself.
bool read_bounded(int fd, std::size_t limit, std::vector<unsigned char> &bytes, std::string &error) {
    bytes.clear();
    if (lseek(fd, 0, SEEK_SET) != 0) {
        error = std::string("cannot seek: ") + std::strerror(errno);
        return false;
    }
    unsigned char chunk[65536];
    while (bytes.size() <= limit) {
        ssize_t got = read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            error = std::string("cannot read: ") + std::strerror(errno);
            return false;
        }
        if (got == 0) break;
        bytes.insert(bytes.end(), chunk, chunk + got);
    }
    return true;
}

std::string hex(const unsigned char *data, std::size_t length) {
    std::string out;
    char byte[4];
    std::size_t shown = std::min<std::size_t>(length, 256);
    for (std::size_t i = 0; i < shown; ++i) {
        std::snprintf(byte, sizeof byte, i == 0 ? "%02x" : " %02x", data[i]);
        out += byte;
    }
    if (shown < length) out += " ...";
    return out;
}

}  // namespace

std::string type_name(unsigned code) { return code_name(type_msgs, 5, code); }
std::string access_name(unsigned code) { return code_name(access_msgs, 3, code); }
std::string state_name(unsigned code) { return code_name(state_msgs, 2, code); }

const ItemView *ObjectView::item(const std::string &name_or_number) const {
    for (const ItemView &it : items)
        if (it.name == name_or_number) return &it;
    if (name_or_number.empty() || name_or_number.find_first_not_of("0123456789") != std::string::npos ||
        name_or_number.size() > 9)
        return nullptr;
    unsigned long number = std::stoul(name_or_number);
    return number < items.size() ? &items[number] : nullptr;
}

ObjectResult parse_object(std::vector<unsigned char> bytes) {
    ObjectResult result;
    if (bytes.size() < REG_HEADER_LEN) {
        result.error = "file has " + std::to_string(bytes.size()) + " bytes, fewer than a record header (" +
                       std::to_string(REG_HEADER_LEN) + ")";
        return result;
    }
    ObjectView view;
    std::memcpy(&view.header, bytes.data(), sizeof view.header);
    const RegistryObject &h = view.header;
    uint64_t items_end = REG_HEADER_LEN + uint64_t{REG_ITEM_LEN} * h.item_count;
    if (items_end > h.total_size) {
        result.error =
            "total size " + std::to_string(h.total_size) + " too small for " + std::to_string(h.item_count) + " items";
        return result;
    }
    if (h.total_size > bytes.size()) {
        result.error =
            "record of " + std::to_string(h.total_size) + " bytes but the file has " + std::to_string(bytes.size());
        return result;
    }
    bytes.resize(h.total_size);
    if (items_end + h.data_size != h.total_size)
        view.problems.push_back("total size " + std::to_string(h.total_size) + " differs from " +
                                std::to_string(items_end) + " + data size " + std::to_string(h.data_size));
    bool terminated = true;
    view.path = field_text(h.path, terminated);
    if (!terminated) view.problems.push_back("path not terminated");
    view.name = field_text(h.name, terminated);
    if (!terminated) view.problems.push_back("name not terminated");
    uint32_t indexes = h.index_count;
    if (indexes > REG_MAX_INDEX) {
        view.problems.push_back("index count " + std::to_string(indexes) + " above 15");
        indexes = REG_MAX_INDEX;
    }
    view.index.assign(h.index, h.index + indexes);

    for (uint32_t i = 0; i < h.item_count; ++i) {
        ItemView item;
        item.number = i;
        std::size_t at = REG_HEADER_LEN + std::size_t{REG_ITEM_LEN} * i;
        std::memcpy(&item.record, bytes.data() + at, sizeof item.record);
        item.name = field_text(item.record.name, terminated);
        // A value is read only where the peer could read it: inside the
        // data area of this record, with room for its whole size.
        int64_t relative = item.record.data_offset;
        int64_t low = static_cast<int64_t>(items_end) - static_cast<int64_t>(at);
        int64_t high = static_cast<int64_t>(h.total_size) - static_cast<int64_t>(at) - item.record.size;
        if (relative < low || relative > high) {
            item.problem = "value at offset " + std::to_string(item.record.data_offset) + " outside the data area";
        } else {
            item.value_offset = at + static_cast<std::size_t>(relative);
        }
        view.items.push_back(std::move(item));
    }
    view.bytes = std::move(bytes);
    result.object = std::move(view);
    return result;
}

ObjectResult load_object_file(const std::string &file) {
    ObjectResult result;
    tav::UniqueFd fd(open(file.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!fd) {
        result.error = std::string("cannot open: ") + std::strerror(errno);
        return result;
    }
    struct stat st;
    if (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        result.error = "not a regular file";
        return result;
    }
    std::vector<unsigned char> bytes;
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (!read_bounded(fd.get(), kMaxRegistryFile, bytes, result.error)) return result;
        if (bytes.size() > kMaxRegistryFile) {
            result.error = "larger than " + std::to_string(kMaxRegistryFile) + " bytes";
            return result;
        }
        result = parse_object(bytes);
        if (result.object) return result;
        // Only a record longer than the file may be a write in progress.
        if (bytes.size() >= REG_HEADER_LEN) {
            RegistryObject header;
            std::memcpy(&header, bytes.data(), sizeof header);
            if (header.total_size <= bytes.size()) return result;
        }
    }
    return result;
}

std::string format_value(const ObjectView &object, const ItemView &item) {
    if (!item.value_offset) return "?";
    const unsigned char *value = object.bytes.data() + *item.value_offset;
    std::size_t size = item.record.size;
    switch (item.record.type) {
        case REG_TYPE_UNSIGNED:
        case REG_TYPE_SIGNED: {
            if (size < 4) return "? (size " + std::to_string(size) + " too small for a number)";
            if (item.record.type == REG_TYPE_UNSIGNED) {
                uint32_t number;
                std::memcpy(&number, value, sizeof number);
                return std::to_string(number);
            }
            int32_t number;
            std::memcpy(&number, value, sizeof number);
            return std::to_string(number);
        }
        case REG_TYPE_STRING:
        case REG_TYPE_OID: {
            const char *text = reinterpret_cast<const char *>(value);
            std::size_t length = strnlen(text, size);
            std::string out = "\"" + escape(std::string_view(text, length)) + "\"";
            if (length == size) out += " (not terminated)";
            return out;
        }
        case REG_TYPE_RAW: {
            std::size_t length = item.record.length;
            std::string note;
            if (length > size) {
                note = " (length " + std::to_string(length) + " above size " + std::to_string(size) + ")";
                length = size;
            }
            return "[" + hex(value, length) + "]" + note;
        }
        default:
            return "[" + hex(value, size) + "] (unknown type)";
    }
}

}  // namespace tavpeer
