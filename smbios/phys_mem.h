// Physical memory through /dev/mem: the device opened with retries and
// ranges copied out of it, behind open_file, read_buf and ReadPhysMem.
#pragma once

#include <cstdint>

namespace tav {

// Opens path with flags, up to six times with a pause of five seconds between
// the attempts; each attempt's descriptor (-1 for a failed one) goes to fd
// when it is not null. False, with a log line, when every attempt failed.
bool open_with_retries(const char *path, int flags, int *fd);

// Copies length bytes at offset of the device open at fd into dest, through a
// short-lived read-only mapping (a regular file standing in for the device is
// read instead). False, with a log line, when the range cannot be copied.
bool read_device_range(int fd, uint64_t offset, uint64_t length, void *dest);

// Opens "/dev/mem" anew and copies the range out of it.
bool read_physical_memory(uint32_t address, uint32_t length, void *dest);

// How open_with_retries waits between its attempts; a test may replace it to
// watch the retries without spending their time. The default waits the whole
// time even when a signal (the poll alarm) arrives meanwhile.
extern void (*open_retry_pause)(unsigned seconds);

}  // namespace tav
