/*
 * Gathers data across short and interrupted reads; the returned count is below the request when
 * the data ended or a read failed.
 */
#include "util/read_up_to.h"

#include <unistd.h>

#include <cerrno>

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

}  // namespace tav
