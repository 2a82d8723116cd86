// How tavpeer writes: every byte of a line, or a word on standard error.
//
// tavpeer's signal handlers (serve's stop, the commands' time-out) are
// installed without SA_RESTART, so that they end its waits; a write to a full
// pipe that such a signal interrupts would otherwise lose its line, and in
// `serve` that line is the only record of a message taken from the queue.
#pragma once

#include <string>
#include <string_view>

namespace tavpeer {

// Writes all of text to fd: a write interrupted by a signal or cut short is
// continued, and a descriptor left non-blocking is waited on until it takes
// more. False, with errno set, when the rest cannot be written.
bool write_all(int fd, std::string_view text);

// One line on standard error, "tavpeer: " and the formatted text; false when
// it could not be written.
[[gnu::format(printf, 1, 2)]] bool complain(const char *format, ...);

// Standard output gathered and written in large pieces, for a long listing.
class Listing {
public:
    [[gnu::format(printf, 2, 3)]] void add(const char *format, ...);
    // Writes what is gathered. False, with errno set, when any of the
    // listing could not be written, now or before.
    bool flush();

private:
    std::string pending_;
    int error_ = 0;
};

}  // namespace tavpeer
