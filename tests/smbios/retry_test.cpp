// open_file's six attempts and five pauses, watched through the internal pause
// hook so that no case spends the 25 seconds a missing device costs, and a
// load on a machine without /dev/mem.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <vector>

#include "server_table.h"
#include "smbios/phys_mem.h"
#include "smbios_fixture.h"
#include "tavcommon.h"
#include "test_support.h"

using namespace smbtest;

namespace {

// The hook is a plain function pointer, so its lambdas cannot capture; what they record has to
// live outside the fixture, and SetUp clears it for each test.
std::vector<unsigned> pauses;
// Taken during static initialisation, before SetUp swaps the hook: TearDown puts it back and the
// last test calls it directly.
void (*const default_pause)(unsigned) = tav::open_retry_pause;

class RetryTest : public testing::Test {
protected:
    void SetUp() override {
        pauses.clear();
        tav::open_retry_pause = [](unsigned seconds) { pauses.push_back(seconds); };
    }
    void TearDown() override { tav::open_retry_pause = default_pause; }

    static size_t count(const std::string &text, const std::string &part) {
        size_t n = 0;
        // Resumes one past the last match, so overlapping matches count too; counting newlines
        // gives the number of lines.
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
        return n;
    }
};

TEST_F(RetryTest, SixAttemptsFivePausesOneMessage) {
    // 12345 and 0 both differ from the expected -1, so the checks below show that open_file itself
    // reset fd and reported the failure.
    int fd = 12345, result = 0;
    std::string err = tavtest::capture_fd(2, [&] { result = open_file("/dev/no-such-device", O_RDONLY, &fd); });
    EXPECT_EQ(result, -1);
    EXPECT_EQ(fd, -1);
    // Six attempts have five gaps between them, 5 x 5 = 25 seconds in real use; no pause follows
    // the last failure.
    EXPECT_EQ(pauses, (std::vector<unsigned>{5, 5, 5, 5, 5}));
    EXPECT_EQ(count(err, "ERROR: Failed to open /dev/no-such-device\n"), 1u) << err;
    EXPECT_EQ(count(err, "\n"), 1u) << err;
}

TEST_F(RetryTest, DeviceAppearingDuringThePausesIsOpened) {
    // Replaces the hook set by SetUp. The file appears in the second pause, so the third attempt
    // succeeds and the count stays at 2.
    tav::open_retry_pause = [](unsigned seconds) {
        pauses.push_back(seconds);
        if (pauses.size() == 2) tavtest::write_file("/dev/late-device", "x");
    };
    int fd = -1, result = -1;
    std::string err = tavtest::capture_fd(2, [&] { result = open_file("/dev/late-device", O_RDONLY, &fd); });
    EXPECT_EQ(result, 0);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(pauses.size(), 2u);
    EXPECT_EQ(err, "");
    close(fd);
}

// The kernel's export is read before physical memory is tried: without
// /dev/mem the load neither waits nor complains, and the inventories read the
// exported table.
TEST_F(RetryTest, KernelExportNeedsNoDevMem) {
    std::string table = assemble(two_socket_server());
    write_kernel_export(entry_point3(static_cast<uint32_t>(table.size()) + 64, 0x7F000000), table);
    std::string err = tavtest::capture_fd(2, [] {
        EXPECT_EQ(InitSMBIOS(), 1);
        EXPECT_EQ(SmbParseProcRecords(), 1);
        EXPECT_EQ(SmbParseMemRecords(), 1);
    });
    EXPECT_EQ(pauses.size(), 0u);
    EXPECT_EQ(err, "") << "no ERROR line";
    ASSERT_NE(gCpu_tbl[0], nullptr);
    ASSERT_NE(gCpu_tbl[1], nullptr);
    EXPECT_EQ(gCpu_tbl[2], nullptr);
    EXPECT_STREQ(gCpu_tbl[0]->name, "Intel(R) Xeon(R) Gold 6230 CPU @ 2.10GHz");
    EXPECT_EQ(memCount, 4u);
    uint32_t total_kb = 0;
    EXPECT_EQ(SmbGetTotalMemory(&total_kb), 1);
    EXPECT_EQ(total_kb, 80u << 20);
}

TEST_F(RetryTest, NoDevMemAndNoExportLeavesTheFlag) {
    write_efi_listing("SMBIOS=0xF0000\n");
    std::string err = tavtest::capture_fd(2, [] { EXPECT_EQ(InitSMBIOS(), 0); });
    EXPECT_EQ(pauses.size(), 5u) << "one failed read of the entry point";
    EXPECT_EQ(count(err, "ERROR: Failed to open /dev/mem\n"), 1u) << err;
    char byte;
    EXPECT_EQ(ReadPhysMem(0, 1, &byte), 0);
}

TEST(RetryPause, WaitsTheWholeTimeThroughSignals) {
    struct sigaction action {};
    action.sa_handler = [](int) {};  // no SA_RESTART: the sleep is interrupted
    sigaction(SIGALRM, &action, nullptr);
    // Fires once after 0.2 seconds, inside the one-second pause. A pause that gave up when
    // interrupted would return near 0.2 seconds and fail the check.
    itimerval timer{{0, 0}, {0, 200000}};
    setitimer(ITIMER_REAL, &timer, nullptr);
    auto start = std::chrono::steady_clock::now();
    default_pause(1);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
}

}  // namespace
