// Running shell commands: captured output, its bounds, the time limit, the alarm.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>

#include "tavcommon.h"
#include "test_support.h"

namespace {

std::string run_cmd(const char *command, uint32_t room, int *result = nullptr, uint32_t *length_out = nullptr) {
    std::string buffer(room + 8, '#');
    uint32_t length = room;
    int r = process_linux_cmd(command, buffer.data(), &length);
    if (result) *result = r;
    if (length_out) *length_out = length;
    return buffer;
}

TEST(Process, KeepsTheFirstLengthMinusOneBytesAndTerminates) {
    int result;
    uint32_t length;
    std::string buffer = run_cmd("echo hello", 4, &result, &length);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(length, 3u);
    EXPECT_EQ(buffer.substr(0, 5), std::string("hel\0#", 5));

    buffer = run_cmd("printf 'a b\\nc'", 64, &result, &length);
    EXPECT_EQ(length, 5u);
    EXPECT_STREQ(buffer.c_str(), "a b\nc");
}

TEST(Process, LengthZeroWritesNothing) {
    int result;
    uint32_t length;
    std::string buffer = run_cmd("echo hello", 0, &result, &length);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(buffer, std::string(8, '#'));
}

TEST(Process, FailingCommandStillCountsAsRun) {
    int result;
    uint32_t length;
    std::string buffer = run_cmd("echo partial; exit 3", 64, &result, &length);
    EXPECT_EQ(result, 0);
    EXPECT_STREQ(buffer.c_str(), "partial\n");
    run_cmd("/no/such/command 2>/dev/null", 64, &result);
    EXPECT_EQ(result, 0);
}

// Output that never ends by itself: the command stops as soon as its output is
// no longer read, even for a caller that ignores SIGPIPE, instead of being
// drained or left to the time limit.
TEST(Process, LongOutputIsCutWithoutWaitingForTheRest) {
    signal(SIGPIPE, SIG_IGN);
    auto start = std::chrono::steady_clock::now();
    int result;
    uint32_t length;
    std::string buffer = run_cmd("while :; do echo 0123456789; done", 100, &result, &length);
    auto took = std::chrono::steady_clock::now() - start;
    signal(SIGPIPE, SIG_DFL);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(length, 99u);
    EXPECT_EQ(buffer[99], '\0');
    EXPECT_EQ(buffer.substr(0, 11), "0123456789\n");
    EXPECT_LT(took, std::chrono::seconds(4)) << "the command ran on until the time limit";
}

// A command that lingers after closing its output is ended after the time
// limit; the caller's alarm is neither replaced nor fired.
TEST(Process, LingeringCommandIsEndedAndTheAlarmIsLeftAlone) {
    // The sleep's argument names this test's command among every sleep on the
    // host (other suites run their own at the same time).
    const std::string sleep = "sleep 60." + std::to_string(getpid());
    alarm(100);
    auto start = std::chrono::steady_clock::now();
    int result;
    run_cmd(("exec >&-; " + sleep).c_str(), 16, &result);
    auto took = std::chrono::steady_clock::now() - start;
    unsigned left = alarm(0);
    EXPECT_EQ(result, 0);
    EXPECT_GE(took, std::chrono::seconds(4));
    EXPECT_LT(took, std::chrono::seconds(20));
    EXPECT_GT(left, 80u);
    EXPECT_EQ(system(("pgrep -fx '" + sleep + "' >/dev/null").c_str()), 256) << "the lingering command was not ended";
}

}  // namespace
