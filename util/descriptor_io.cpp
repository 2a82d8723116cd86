#include "util/descriptor_io.h"

#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace tav {

std::size_t read_up_to(int fd, void *buffer, std::size_t count) {
    auto *bytes = static_cast<char *>(buffer);
    std::size_t got = 0;
    while (got < count) {
        ssize_t n = read(fd, bytes + got, count - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    return got;
}

std::size_t pread_up_to(int fd, void *buffer, std::size_t count, std::uint64_t offset) {
    constexpr auto kLastOffset = static_cast<std::uint64_t>(INT64_MAX);  // what off_t holds
    if (offset > kLastOffset) return 0;
    auto *bytes = static_cast<char *>(buffer);
    std::size_t got = 0;
    while (got < count && got <= kLastOffset - offset) {
        ssize_t n = pread(fd, bytes + got, count - got, static_cast<off_t>(offset + got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    return got;
}

bool write_fully(int fd, const void *buffer, std::size_t count) {
    auto *bytes = static_cast<const char *>(buffer);
    while (count > 0) {
        ssize_t n = write(fd, bytes, count);
        if (n < 0 && errno == EINTR) continue;
        // A write of 0 bytes counts as failure, since retrying it could loop forever.
        if (n <= 0) return false;
        bytes += n;
        count -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace tav
