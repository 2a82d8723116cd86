// An agent without the management libraries, and a device node whose driver
// does not know the status request: the real kernel answers the ioctl here.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tavcommon.h"
#include "test_support.h"

namespace {

TEST(WithoutManagementLibraries, NoChannelMeansClassZero) {
    void *handle = &handle;
    int32_t fd = 1234;
    EXPECT_EQ(initializeWatchtower(&handle, &fd), 0);
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(fd, -1);
    EXPECT_EQ(reinitializeWatchtower(&handle, &fd), 0);
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(getWTBClass(), 0);
}

TEST(WithoutManagementLibraries, Vm250QuestionWarnsAndAnswersNo) {
    std::string err = tavtest::capture_fd(2, [] { EXPECT_EQ(checkIfVm250(), 0); });
    EXPECT_NE(err.find("WARNING: Cannot open /dev/zynhealth/cdt\n"), std::string::npos) << err;
}

TEST(WithoutManagementLibraries, NodeRefusingTheStatusRequest) {
    ASSERT_EQ(mknod("/dev/wtbd", S_IFCHR | 0600, makedev(1, 3)), 0) << strerror(errno);  // the null device
    void *handle = &handle;
    int32_t fd = -1;
    EXPECT_EQ(initializeWatchtower(&handle, &fd), 0);
    EXPECT_EQ(handle, nullptr);
    ASSERT_GE(fd, 0);  // handed out although the request failed
    struct stat node;
    ASSERT_EQ(fstat(fd, &node), 0);
    EXPECT_EQ(node.st_rdev, makedev(1, 3));

    unsigned char response[100];
    memset(response, 0xee, sizeof response);
    errno = 0;
    EXPECT_NE(GetWTBStatus(&fd, response), 0);
    EXPECT_EQ(errno, ENOTTY);
    EXPECT_EQ(response[68], 0xee);
}

}  // namespace
