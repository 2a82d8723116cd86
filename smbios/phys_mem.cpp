// Opening devices with retries and copying physical memory out of /dev/mem
// through short-lived read-only mappings (a regular file standing in for the
// device is read instead).
#include "smbios/phys_mem.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>

#include "agent/agent_log.h"
#include "util/descriptor_io.h"
#include "util/raii.h"

namespace tav {
namespace {

constexpr int kOpenAttempts = 6;
constexpr unsigned kOpenPauseSeconds = 5;

void pause_whole_seconds(unsigned seconds) {
    timespec left{static_cast<time_t>(seconds), 0};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

// Unmaps on every way out of copy_from_mapping.
class Mapping {
public:
    Mapping(void *start, size_t length) : start_(start), length_(length) {}
    ~Mapping() {
        if (start_ != MAP_FAILED) munmap(start_, length_);
    }
    Mapping(const Mapping &) = delete;
    Mapping &operator=(const Mapping &) = delete;
    bool ok() const { return start_ != MAP_FAILED; }
    const unsigned char *bytes() const { return static_cast<const unsigned char *>(start_); }

private:
    void *start_;
    size_t length_;
};

// A regular file (an image standing in for the device) is read with pread:
// a mapping of a file that shrinks between a size check and the copy faults
// (SIGBUS), where a read only comes out short.
bool is_regular_file(int fd) {
    struct stat status;
    return fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
}

bool copy_from_file(int fd, uint64_t offset, uint64_t length, void *dest) {
    return length <= SIZE_MAX && pread_up_to(fd, dest, static_cast<size_t>(length), offset) == length;
}

// Maps the pages that hold the range, read-only, and copies it out.
bool copy_from_mapping(int fd, uint64_t offset, uint64_t length, void *dest) {
    const uint64_t page = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
    const uint64_t start = offset - offset % page;
    const uint64_t in_page = offset - start;
    // A length that cannot be mapped at all is refused like a failed mapping.
    if (length > SIZE_MAX - in_page - page || start > static_cast<uint64_t>(INT64_MAX)) return false;
    const uint64_t map_length = (length + in_page + page - 1) / page * page;
    Mapping mapping(mmap(nullptr, map_length, PROT_READ, MAP_SHARED, fd, static_cast<off_t>(start)), map_length);
    if (!mapping.ok()) return false;
    memcpy(dest, mapping.bytes() + in_page, length);
    return true;
}

}  // namespace

void (*open_retry_pause)(unsigned seconds) = pause_whole_seconds;

bool open_with_retries(const char *path, int flags, int *fd) {
    for (int attempt = 1; attempt <= kOpenAttempts; ++attempt) {
        int opened = open(path, flags);
        if (fd != nullptr) *fd = opened;
        if (opened >= 0) return true;
        if (attempt < kOpenAttempts) open_retry_pause(kOpenPauseSeconds);
    }
    agentlog(stderr, "ERROR: Failed to open %s\n", path);
    return false;
}

bool read_device_range(int fd, uint64_t offset, uint64_t length, void *dest) {
    bool copied =
        is_regular_file(fd) ? copy_from_file(fd, offset, length, dest) : copy_from_mapping(fd, offset, length, dest);
    if (!copied) {
        agentlog(stderr, "ERROR: Failed to map 0x%x 0x%x\n", static_cast<unsigned>(offset),
                 static_cast<unsigned>(length));
        return false;
    }
    return true;
}

bool read_physical_memory(uint32_t address, uint32_t length, void *dest) {
    int fd = -1;
    if (!open_with_retries("/dev/mem", O_RDONLY, &fd)) return false;
    UniqueFd device(fd);
    return read_device_range(device.get(), address, length, dest);
}

}  // namespace tav
