// The loops over read and write that carry on after an interrupted call and a
// short transfer.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tav {

// Reads from fd until count bytes have come, the data ends or a read fails
// (an interrupted read is tried again); returns the number of bytes read.
std::size_t read_up_to(int fd, void *buffer, std::size_t count);

// The same with pread from offset, the file position left alone.
std::size_t pread_up_to(int fd, void *buffer, std::size_t count, std::uint64_t offset);

// Writes all count bytes unless the file refuses more (a full disk) or a write
// fails; an interrupted write is tried again. True when all were written.
bool write_fully(int fd, const void *buffer, std::size_t count);

}  // namespace tav
