// checkIfVm250 against the health-driver request stand-ins.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>

#include "management_standins.h"
#include "tavcommon.h"
#include "test_support.h"

namespace {

TEST(Vm250, AnswersFromTheFirstResponseByte) {
    struct Case {
        // Only result 0 together with byte 18 gives 1; the last two rows keep byte 18 but return a
        // negative and a positive result.
        int query_result, answer_byte, expected;
    } cases[] = {
        {0, 18, 1}, {0, 17, 0}, {0, 0, 0}, {-1, 18, 0},  // a failing request, whatever the buffer holds
        {1, 18, 0},
    };
    for (const Case &c : cases) {
        standin::state() = {};
        // A real descriptor, so that the fcntl check at the end can tell whether checkIfVm250
        // closed it.
        int fd = open("/dev/null", O_RDONLY);
        standin::state().open_result = fd;
        standin::state().query_result = c.query_result;
        standin::state().query_answer = c.answer_byte;
        std::string err = tavtest::capture_fd(2, [&] { EXPECT_EQ(checkIfVm250(), c.expected); });
        EXPECT_EQ(err, "");

        const std::vector<std::string> opened = {"/dev/zynhealth/cdt 0"};
        EXPECT_EQ(standin::state().open_calls, opened);
        ASSERT_EQ(standin::state().query_calls.size(), 1u);
        const standin::PlatformQueryCall &call = standin::state().query_calls[0];
        EXPECT_EQ(call.fd, fd);
        EXPECT_EQ(call.code, 69);
        EXPECT_EQ(call.length, 18);
        // 5002 is 0x138a, stored low byte first as 0x8a, 0x13. The comparison stops before byte
        // 10, where the response address begins, because that can differ between runs.
        const std::vector<uint8_t> head = {15, 0, 0, 0, 0x8a, 0x13, 0, 0, 0, 0};  // 15, 5002, 0, reserved
        EXPECT_EQ(std::vector<uint8_t>(call.block.begin(), call.block.begin() + 10), head);
        EXPECT_NE(call.response, nullptr);
        EXPECT_EQ(fcntl(fd, F_GETFD), -1) << "the request descriptor is closed";
    }
}

TEST(Vm250, WarnsWithoutTheRequestChannel) {
    // Two different negative values, so a check against -1 alone would not pass.
    for (int open_result : {-1, -22}) {
        standin::state() = {};
        standin::state().open_result = open_result;
        std::string err = tavtest::capture_fd(2, [] { EXPECT_EQ(checkIfVm250(), 0); });
        EXPECT_NE(err.find("WARNING: Cannot open /dev/zynhealth/cdt\n"), std::string::npos) << err;
        EXPECT_EQ(err.back(), '\n');
        // One newline, already expected as the last character, means the warning is the only line
        // printed.
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
        EXPECT_TRUE(standin::state().query_calls.empty());
    }
}

}  // namespace
