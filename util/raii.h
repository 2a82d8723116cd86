// Owners for descriptors, directory listings and streams used inside the library.
#pragma once

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace tav {

// The single owner of a descriptor, with -1 for none; moving leaves the source empty, so each
// descriptor is closed once.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd &&other) noexcept : fd_(other.release()) {}
    UniqueFd &operator=(UniqueFd &&other) noexcept {
        // Releasing before resetting means that a move onto itself keeps the descriptor open.
        reset(other.release());
        return *this;
    }
    UniqueFd(const UniqueFd &) = delete;
    UniqueFd &operator=(const UniqueFd &) = delete;
    ~UniqueFd() { reset(); }

    int get() const { return fd_; }
    // Descriptor 0 is valid, so the test is for a negative value, not for zero.
    explicit operator bool() const { return fd_ >= 0; }
    // After this the caller must close the descriptor.
    int release() { return std::exchange(fd_, -1); }
    void reset(int fd = -1) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_ = -1;
};

struct DirCloser {
    void operator()(DIR *dir) const {
        if (dir != nullptr) closedir(dir);
    }
};

struct FreeDeleter {
    void operator()(void *block) const { std::free(block); }
};

struct FileCloser {
    void operator()(FILE *file) const {
        if (file != nullptr) fclose(file);
    }
};

}  // namespace tav
