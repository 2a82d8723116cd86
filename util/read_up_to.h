// Reading the start of a descriptor's data into a caller's buffer.
#pragma once

#include <cstddef>

namespace tav {

// Reads from fd until count bytes have come, the data ends or a read fails
// (an interrupted read is tried again); returns the number of bytes read.
std::size_t read_up_to(int fd, void *buffer, std::size_t count);

}  // namespace tav
