/*
 * Formats printf-style text into strings and passes them to one write loop, at once for standard
 * error and in pieces for the listing on standard output. Listing::add drops the result of the
 * flush it triggers, because the first errno is kept and later flushes report it. A listing must
 * end with flush, or text still below the threshold is never written.
 */
#include "output.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <string>

namespace tavpeer {

bool write_all(int fd, std::string_view text) {
    while (!text.empty()) {
        ssize_t written = write(fd, text.data(), text.size());
        if (written > 0) {
            text.remove_prefix(static_cast<std::size_t>(written));
            continue;
        }
        if (written < 0 && errno == EINTR) continue;
        if (written < 0 && errno == EAGAIN) {  // EWOULDBLOCK too, on Linux
            // Waits without a time limit; a signal only leads back to another write.
            pollfd room{fd, POLLOUT, 0};
            if (poll(&room, 1, -1) < 0 && errno != EINTR) return false;
            continue;
        }
        if (written == 0) errno = EIO;  // a write that takes nothing and says no error
        return false;
    }
    return true;
}

namespace {

// Gathered output is written once it reaches this many bytes.
constexpr std::size_t kListingPiece = 64 * 1024;

// Appends the formatted text to out.
[[gnu::format(printf, 2, 0)]] void append(std::string &out, const char *format, std::va_list args) {
    // The measuring pass uses up args, so the writing pass needs its own copy.
    std::va_list again;
    va_copy(again, args);
    int length = std::vsnprintf(nullptr, 0, format, args);
    if (length > 0) {
        std::size_t start = out.size();
        // For "abc" length is 3: four bytes are added, and pop_back leaves three.
        out.resize(start + static_cast<std::size_t>(length) + 1);
        std::vsnprintf(out.data() + start, static_cast<std::size_t>(length) + 1, format, again);
        out.pop_back();  // the terminating zero
    }
    va_end(again);
}

}  // namespace

bool complain(const char *format, ...) {
    std::string text = "tavpeer: ";
    std::va_list args;
    va_start(args, format);
    append(text, format, args);
    va_end(args);
    text += '\n';
    return write_all(STDERR_FILENO, text);
}

void Listing::add(const char *format, ...) {
    std::va_list args;
    va_start(args, format);
    append(pending_, format, args);
    va_end(args);
    if (pending_.size() >= kListingPiece) flush();
}

bool Listing::flush() {
    // After a failure later pieces are discarded unwritten, so none follows a gap.
    if (error_ == 0 && !write_all(STDOUT_FILENO, pending_)) error_ = errno;
    pending_.clear();
    errno = error_;
    return error_ == 0;
}

}  // namespace tavpeer
