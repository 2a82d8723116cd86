// Opening devices with retries and copying physical memory out of /dev/mem
// through short-lived read-only mappings.
#include "smbios/phys_mem.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>

#include "tavcommon.h"
#include "util/null_argument.h"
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

// Unmaps on every way out of read_buf.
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

// Whether the bytes [offset, offset + length) can be mapped from fd: a
// device holds any range, a regular file only what lies before its end.
bool holds_range(int fd, uint64_t offset, uint64_t length) {
    struct stat status;
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) return true;
    uint64_t size = static_cast<uint64_t>(status.st_size);
    return offset <= size && length <= size - offset;
}

}  // namespace

void (*open_retry_pause)(unsigned seconds) = pause_whole_seconds;

}  // namespace tav

extern "C" {

int open_file(const char *path, int flags, int *fd) noexcept {
    if (tav::null_argument(path)) return -1;
    for (int attempt = 1; attempt <= tav::kOpenAttempts; ++attempt) {
        int opened = open(path, flags);
        if (fd != nullptr) *fd = opened;
        if (opened >= 0) return 0;
        if (attempt < tav::kOpenAttempts) tav::open_retry_pause(tav::kOpenPauseSeconds);
    }
    agentlog_fprintf(stderr, "ERROR: Failed to open %s\n", path);
    return -1;
}

int read_buf(int fd, uint64_t offset, uint64_t length, void *dest) noexcept {
    if (tav::null_argument(dest)) return -1;
    const uint64_t page = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
    const uint64_t start = offset - offset % page;
    const uint64_t in_page = offset - start;
    void *mapped = MAP_FAILED;
    uint64_t map_length = 0;
    // A length that cannot be mapped at all is refused like a failed mapping,
    // and so is a range that a regular file (an image standing in for the
    // device) does not hold: copying from past its end would fault.
    if (length <= SIZE_MAX - in_page - page && start <= static_cast<uint64_t>(INT64_MAX) &&
        tav::holds_range(fd, offset, length)) {
        map_length = (length + in_page + page - 1) / page * page;
        mapped = mmap(nullptr, map_length, PROT_READ, MAP_SHARED, fd, static_cast<off_t>(start));
    }
    tav::Mapping mapping(mapped, map_length);
    if (!mapping.ok()) {
        agentlog_fprintf(stderr, "ERROR: Failed to map 0x%x 0x%x\n", static_cast<unsigned>(offset),
                         static_cast<unsigned>(length));
        return -1;
    }
    memcpy(dest, mapping.bytes() + in_page, length);
    return 0;
}

int ReadPhysMem(uint32_t address, uint32_t length, void *dest) noexcept {
    if (tav::null_argument(dest)) return 0;
    int fd = -1;
    if (open_file("/dev/mem", O_RDONLY, &fd) != 0) return 0;
    tav::UniqueFd device(fd);
    return read_buf(device.get(), address, length, dest) == 0 ? 1 : 0;
}

}  // extern "C"
