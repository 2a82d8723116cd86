// A memory image at /dev/mem that shrinks between the moment a read looks at
// it and the copy. This program's own fstat stands in for the library's (it
// comes first in the lookup of symbols) and, once armed, truncates the image
// right after answering the library's query about it, so the race is lost
// every time.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "smbios_fixture.h"
#include "tavcommon.h"
#include "test_support.h"

using namespace smbtest;

namespace {

struct Shrink {
    bool armed = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t to = 0;
};
Shrink shrink;

}  // namespace

// Seen by the library: the build hides symbols by default.
extern "C" __attribute__((visibility("default"))) int fstat(int fd, struct stat *status) noexcept {
    int result = fstatat(fd, "", status, AT_EMPTY_PATH);
    if (result == 0 && shrink.armed && status->st_dev == shrink.device && status->st_ino == shrink.inode) {
        shrink.armed = false;
        if (truncate("/dev/mem", shrink.to) != 0) abort();
    }
    return result;
}

namespace {

constexpr uint32_t kRead = 0x3000;

struct ShrinkCase {
    const char *name;
    off_t to;  // the image's new size
};

const ShrinkCase kShrinkCases[] = {
    {"ToTheStartOfTheRange", kTableAddress},
    {"ToTheMiddleOfTheRange", kTableAddress + kRead / 2},
};

void PrintTo(const ShrinkCase &c, std::ostream *os) { *os << c.name; }

class ShrinkingImage : public testing::TestWithParam<ShrinkCase> {};

TEST_P(ShrinkingImage, ReadFailsAndTheProcessLivesOn) {
    MemoryImage().put(kTableAddress, std::string(kRead, 'T')).write();
    struct stat image;
    ASSERT_EQ(stat("/dev/mem", &image), 0);
    const std::string log = "/tmp/shrinking-image.err";
    pid_t child = fork();
    if (child == 0) {
        if (freopen(log.c_str(), "w", stderr) == nullptr) _exit(2);
        shrink = {true, image.st_dev, image.st_ino, GetParam().to};
        char copy[kRead];
        int result = ReadPhysMem(kTableAddress, kRead, copy);
        _exit(shrink.armed ? 3 : result);  // 3: the read never looked at the image
    }
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "a short copy is a failed read";
    EXPECT_NE(tavtest::read_file(log).find("ERROR: Failed to map 0x100000 0x3000\n"), std::string::npos)
        << tavtest::read_file(log);
}

INSTANTIATE_TEST_SUITE_P(PhysicalMemory, ShrinkingImage, testing::ValuesIn(kShrinkCases),
                         [](const auto &instance) { return std::string(instance.param.name); });

}  // namespace
