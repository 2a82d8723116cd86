#include "registry/record_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "util/raii.h"

namespace tav::registry {
namespace {

// Computed in 64 bits, so even the largest 32-bit item count cannot wrap; two items give 264 + 2 x
// 96 = 456.
uint64_t items_end(const RegistryObject &header) { return REG_HEADER_LEN + uint64_t{REG_ITEM_LEN} * header.item_count; }

template <std::size_t N>
bool terminated(const char (&field)[N]) {
    return memchr(field, '\0', N) != nullptr;
}

bool same_header(const RegistryObject &a, const RegistryObject &b) { return memcmp(&a, &b, sizeof a) == 0; }

// again marks a fault that a writer's next bytes could cure; give_up ends the loop at once.
enum class Try { done, again, give_up };

Try read_from(int fd, const ReadOptions &options, RecordFile &out) {
    struct stat status;
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        out.fault = Fault::not_regular;
        return Try::give_up;
    }
    out.file_size = static_cast<std::size_t>(status.st_size);
    out.header = RegistryObject{};
    if (read_at(fd, &out.header, sizeof out.header, 0) != sizeof out.header) {
        out.fault = Fault::short_header;
        return Try::again;
    }
    out.fault = check_header(out.header);
    // A record longer than the file is one being written (or a lie): never
    // allocate for more than is there.
    if (out.fault == Fault::none && out.header.total_size > out.file_size) out.fault = Fault::short_record;
    if (out.fault == Fault::none && out.header.total_size > options.limit) out.fault = Fault::too_large;
    if (out.fault != Fault::none) return Try::again;

    RecordBlock block(static_cast<unsigned char *>(malloc(out.header.total_size)));
    if (!block) {
        out.fault = Fault::short_record;
        return Try::again;
    }
    if (read_at(fd, block.get(), out.header.total_size, 0) != out.header.total_size) {
        out.fault = Fault::short_record;
        return Try::again;
    }
    // The file may have been rewritten between the two reads: the record's
    // own header must be the one checked.
    RegistryObject again;
    memcpy(&again, block.get(), sizeof again);
    if (!same_header(again, out.header)) {
        out.fault = Fault::changed;
        return Try::again;
    }
    out.record = std::move(block);
    return Try::done;
}

Try read_once(const char *path, const ReadOptions &options, RecordFile &out) {
    int flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (options.follow_links ? 0 : O_NOFOLLOW);
    UniqueFd fd(open(path, flags));
    if (!fd) {
        out.fault = Fault::cannot_open;
        out.error = errno;
        return Try::give_up;
    }
    return read_from(fd.get(), options, out);
}

}  // namespace

// Reads count bytes at offset, carrying on after short reads and signals;
// the number of bytes read.
std::size_t read_at(int fd, void *buffer, std::size_t count, off_t offset) {
    auto *bytes = static_cast<unsigned char *>(buffer);
    std::size_t done = 0;
    while (done < count) {
        // pread takes an explicit offset, so the second read of a try starts at 0 again without a
        // seek.
        ssize_t got = pread(fd, bytes + done, count - done, offset + static_cast<off_t>(done));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        done += static_cast<std::size_t>(got);
    }
    return done;
}

Fault check_header(const RegistryObject &header) {
    if (items_end(header) + header.data_size != header.total_size) return Fault::sizes_disagree;
    if (header.index_count > REG_MAX_INDEX) return Fault::index_too_long;
    if (header.name[0] == '\0' || !terminated(header.name)) return Fault::bad_name;
    if (!terminated(header.path)) return Fault::bad_path;
    return Fault::none;
}

RegistryObject header_of(std::span<const unsigned char> bytes) {
    RegistryObject header{};
    if (!bytes.empty()) memcpy(&header, bytes.data(), std::min(bytes.size(), sizeof header));
    return header;
}

Fault check_record(std::span<const unsigned char> bytes) {
    if (bytes.size() < sizeof(RegistryObject)) return Fault::short_header;
    RegistryObject header = header_of(bytes);
    if (Fault fault = check_header(header); fault != Fault::none) return fault;
    return header.total_size > bytes.size() ? Fault::short_record : Fault::none;
}

std::optional<ValueBytes> item_value(const RegistryObject &header, uint32_t position, const RegistryItem &item) {
    // Offsets count from the item's own record and are signed. With two items and 40 data bytes,
    // item 1 starts at 360 and the data area spans 456 to 496; a 4-byte value may then have
    // offsets 96 to 132.
    const int64_t item_at = REG_HEADER_LEN + int64_t{REG_ITEM_LEN} * position;
    const int64_t data_start = static_cast<int64_t>(items_end(header));
    const int64_t data_end = int64_t{header.total_size};
    // A header whose items end past its total size makes the difference negative, which is refused
    // here too.
    if (position >= header.item_count || data_end - data_start < item.size) return std::nullopt;
    // Compared before they are added, so that no offset can overflow.
    if (item.data_offset < data_start - item_at || item.data_offset > data_end - item.size - item_at)
        return std::nullopt;
    return ValueBytes{static_cast<std::size_t>(item_at + item.data_offset), item.size};
}

std::optional<uint32_t> value_number(std::span<const unsigned char> reserved) {
    uint32_t number;
    if (reserved.size() < sizeof number) return std::nullopt;
    // Copied because the bytes may not be aligned for a uint32_t.
    memcpy(&number, reserved.data(), sizeof number);
    return number;
}

std::string_view value_text(std::span<const unsigned char> reserved) {
    if (reserved.empty()) return {};
    const char *text = reinterpret_cast<const char *>(reserved.data());
    // The view points into the record, so it lasts only as long as that memory, and no zero need
    // follow it.
    return {text, strnlen(text, reserved.size())};
}

std::span<const unsigned char> value_raw(std::span<const unsigned char> reserved, uint16_t length) {
    return reserved.first(std::min<std::size_t>(length, reserved.size()));
}

RecordFile read_record_file(const char *path, const ReadOptions &options) {
    RecordFile out;
    // Zero or negative tries still read once.
    for (int attempt = 0; attempt < std::max(options.tries, 1); ++attempt) {
        if (read_once(path, options, out) != Try::again) return out;
    }
    return out;
}

RecordFile read_open_record(int fd, const ReadOptions &options) {
    RecordFile out;
    for (int attempt = 0; attempt < std::max(options.tries, 1); ++attempt) {
        if (read_from(fd, options, out) != Try::again) return out;
    }
    return out;
}

}  // namespace tav::registry
