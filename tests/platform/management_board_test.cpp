// The management board: device nodes with a scripted status ioctl, and the
// channel stand-ins when no node opens.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <string>

#include "management_standins.h"
#include "tavcommon.h"

namespace {

using standin::StatusAnswer;

// Drives the board functions against real device nodes in a private /dev, with ioctl and the
// channel calls answered from a shared scripted state. A test queues answers in standin::state(),
// calls the library, then checks the results and the recorded calls. Initialization tries the
// nodes first and takes the class from the status byte; when no node opens it creates a channel
// and reports class 5, or 0 if that fails. The library keeps its descriptor, channel and class
// between calls, so what a test sees depends on the order of its calls.
int channel_token;  // its address is the channel handle the stand-in hands out

// A character node in the private /dev; the stand-in answers its ioctl.
void make_node(const char *path) {
    // mknod does not create parent directories. The result is ignored because the directory may
    // already be there.
    if (std::string(path).find("/zynhealth/") != std::string::npos) mkdir("/dev/zynhealth", 0755);
    // The null device opens without special hardware. A failed ASSERT leaves only this helper, not
    // the calling test.
    ASSERT_EQ(mknod(path, S_IFCHR | 0600, makedev(1, 3)), 0) << path << ": " << strerror(errno);
}

// readlink adds no terminator; the zeroed array, of which the last byte is never offered, supplies
// it. A descriptor that is not open has no such link and gives "closed".
std::string node_of(int fd) {
    char target[PATH_MAX] = {};
    if (readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), target, sizeof target - 1) < 0) return "closed";
    return target;
}

// The control block and packet of one status request, as the board reads them.
void expect_status_request(const standin::StatusCall &call) {
    // Lengths are fixed: 8 bytes go out, matching the packet below, and up to 100 may come back,
    // so callers must pass a response buffer of at least 100 bytes. The listed control bytes must
    // be zero, so leftover memory contents there would fail the check.
    EXPECT_EQ(call.request_length, 8);
    EXPECT_EQ(call.response_capacity, 100);
    for (size_t offset : {10, 11, 12, 13, 14, 15, 26, 27, 28, 29, 30, 31})
        EXPECT_EQ(call.control[offset], 0) << "control byte " << offset;
    const std::vector<uint8_t> packet = {8, 0, 0, 0, 2, 0, 0, 0};
    EXPECT_EQ(call.packet, packet);
}

// At most five attempts are made. The first case queues a success as sixth answer, which must stay
// unused: the result is -1 with EBUSY after five calls. A different error, such as EIO on the
// second attempt, ends the loop at once.
TEST(GetWTBStatus, RetriesOnlyWhileBusy) {
    struct Case {
        std::deque<StatusAnswer> answers;
        size_t attempts;
        int result, error;
    } cases[] = {
        {{{-1, EBUSY}, {-1, EBUSY}, {-1, EBUSY}, {-1, EBUSY}, {-1, EBUSY}, {0}}, 5, -1, EBUSY},
        {{{-1, EBUSY}, {-1, EBUSY}, {0, 0, 1}}, 3, 0, 0},
        {{{-1, EBUSY}, {-1, EIO}}, 2, -1, EIO},
        {{{-1, ENOTTY}}, 1, -1, ENOTTY},
        {{{5, 0}}, 1, 5, 0},  // any other result ends the loop too, and is handed back
        {{{0}}, 1, 0, 0},
    };
    int fd = open("/dev/null", O_RDWR);
    for (const Case &c : cases) {
        // These cases share one process, so the recorded calls and any unused answers of the
        // previous case must be cleared.
        standin::state() = {};
        standin::state().status_answers = c.answers;
        unsigned char response[100] = {};
        int32_t board_fd = fd;
        errno = 0;
        EXPECT_EQ(GetWTBStatus(&board_fd, response), c.result);
        // errno means nothing after a success: in the second case the two busy attempts may have
        // left EBUSY there.
        if (c.result != 0) {
            EXPECT_EQ(errno, c.error);
        }
        ASSERT_EQ(standin::state().status_calls.size(), c.attempts);
        for (const auto &call : standin::state().status_calls) {
            EXPECT_EQ(call.fd, fd);
            // Each attempt writes straight to the caller's buffer.
            EXPECT_EQ(call.response, response);
            expect_status_request(call);
        }
    }
    close(fd);
}

// Each case is a fresh process, so the board state starts at its initial values.
struct NodeCase {
    const char *node;
    StatusAnswer answer;
    int expected_class;
};

void PrintTo(const NodeCase &c, std::ostream *out) {
    *out << c.node << " answering " << c.answer.result << "/" << c.answer.status_byte;
}

class BoardNode : public ::testing::TestWithParam<NodeCase> {};

// Both outputs start with values that initialization must replace: the handle becomes null because
// a node was opened, and 1234 becomes the node's descriptor. The empty channel log shows that the
// channel is not touched while a node opens.
TEST_P(BoardNode, StatusByteSetsTheClass) {
    const NodeCase &c = GetParam();
    make_node(c.node);
    standin::state().status_answers = {c.answer};
    void *handle = &channel_token;
    int32_t fd = 1234;
    EXPECT_EQ(initializeWatchtower(&handle, &fd), c.expected_class);
    EXPECT_EQ(getWTBClass(), c.expected_class);
    EXPECT_EQ(handle, nullptr);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(node_of(fd), c.node);  // handed out even when the status request failed
    EXPECT_EQ(fcntl(fd, F_GETFL) & O_ACCMODE, O_RDWR);
    ASSERT_EQ(standin::state().status_calls.size(), 1u);
    EXPECT_EQ(standin::state().status_calls[0].fd, fd);
    expect_status_request(standin::state().status_calls[0]);
    EXPECT_TRUE(standin::state().channel_log.empty());
}

// The class follows from the status byte and not from the path: 1 gives 3 and 2 gives 4 on either
// node. Any other byte gives 0, and so does a failing request, even though the last case carries
// the byte 1.
INSTANTIATE_TEST_SUITE_P(Nodes, BoardNode,
                         ::testing::Values(NodeCase{"/dev/wtbd", {0, 0, 1}, 3}, NodeCase{"/dev/wtbd", {0, 0, 2}, 4},
                                           NodeCase{"/dev/zynhealth/wtbd", {0, 0, 2}, 4},
                                           NodeCase{"/dev/zynhealth/wtbd", {0, 0, 1}, 3},
                                           NodeCase{"/dev/wtbd", {0, 0, 7}, 0},      // another status byte
                                           NodeCase{"/dev/wtbd", {-1, EIO, 1}, 0}),  // a failing request
                         [](const ::testing::TestParamInfo<NodeCase> &instance) {
                             // Test names may not contain the slashes of the node paths, so the
                             // index is used.
                             return "case" + std::to_string(instance.index);
                         });

TEST(Board, FirstNodeWinsAndIsKept) {
    make_node("/dev/wtbd");
    make_node("/dev/zynhealth/wtbd");
    // The second answer would turn the class into 4, so a repeated request could not go unnoticed.
    standin::state().status_answers = {{0, 0, 1}, {0, 0, 2}};
    void *handle;
    int32_t first, second;
    EXPECT_EQ(initializeWatchtower(&handle, &first), 3);
    EXPECT_EQ(node_of(first), "/dev/wtbd");
    EXPECT_EQ(initializeWatchtower(&handle, &second), 3);
    EXPECT_EQ(second, first);
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(standin::state().status_calls.size(), 1u);  // no new status request
}

TEST(Board, ReinitializeKeepsTheClassWhenTheStatusNowFails) {
    make_node("/dev/wtbd");
    // The first answer sets class 3 and the five busy ones use up all attempts of the second
    // request, which makes six calls in total. Unlike on a first initialization, the failure does
    // not reset the class to 0.
    standin::state().status_answers = {{0, 0, 1}, {-1, EBUSY}, {-1, EBUSY}, {-1, EBUSY}, {-1, EBUSY}, {-1, EBUSY}};
    void *handle;
    int32_t fd;
    ASSERT_EQ(initializeWatchtower(&handle, &fd), 3);
    int32_t before = fd;
    EXPECT_EQ(reinitializeWatchtower(&handle, &fd), 3);
    EXPECT_EQ(getWTBClass(), 3);
    EXPECT_EQ(node_of(fd), "/dev/wtbd");
    EXPECT_EQ(fd, before);  // the old descriptor was closed, so its number is reused
    EXPECT_EQ(standin::state().status_calls.size(), 6u);
    EXPECT_TRUE(standin::state().channel_log.empty());
}

// Both directions are set up alike, with 10 slots of 4096 each, and no flags or options are
// passed.
void expect_channel_create(const standin::ChannelCreateCall &call) {
    EXPECT_EQ(call.channel, 0);
    EXPECT_NE(call.handle, nullptr);
    EXPECT_EQ(call.send_slots, 10);
    EXPECT_EQ(call.send_size, 4096);
    EXPECT_EQ(call.receive_slots, 10);
    EXPECT_EQ(call.receive_size, 4096);
    EXPECT_EQ(call.flags, 0);
    EXPECT_EQ(call.options, nullptr);
}

TEST(BoardChannel, CreatedWhenNoNodeOpensAndKept) {
    standin::state().created_handle = &channel_token;
    void *handle = nullptr;
    int32_t fd = 1234;
    EXPECT_EQ(initializeWatchtower(&handle, &fd), 5);
    EXPECT_EQ(handle, &channel_token);
    EXPECT_EQ(fd, -1);
    EXPECT_EQ(getWTBClass(), 5);
    // The order matters: the channel layer is initialized before a channel is created.
    const std::vector<std::string> once = {"initialize 0", "create"};
    EXPECT_EQ(standin::state().channel_log, once);
    ASSERT_EQ(standin::state().create_calls.size(), 1u);
    expect_channel_create(standin::state().create_calls[0]);

    // Cleared so that the check below proves the kept handle is handed out again, while the
    // unchanged log proves that nothing was created a second time.
    handle = nullptr;
    EXPECT_EQ(initializeWatchtower(&handle, &fd), 5);
    EXPECT_EQ(handle, &channel_token);
    EXPECT_EQ(fd, -1);
    EXPECT_EQ(standin::state().channel_log, once);

    // The nodes are tried on every call: one that appears now wins.
    make_node("/dev/zynhealth/wtbd");
    standin::state().status_answers = {{0, 0, 2}};
    EXPECT_EQ(initializeWatchtower(&handle, &fd), 4);
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(node_of(fd), "/dev/zynhealth/wtbd");
}

TEST(BoardChannel, FailureGivesClassZeroAndNoHandle) {
    standin::state().create_result = -1;
    void *handle = &channel_token;
    int32_t fd = 1234;
    EXPECT_EQ(initializeWatchtower(&handle, &fd), 0);
    EXPECT_EQ(handle, nullptr);  // not what the failing call left behind
    EXPECT_EQ(fd, -1);

    // Without a handle the next call tries again.
    standin::state().create_result = 0;
    standin::state().created_handle = &channel_token;
    EXPECT_EQ(initializeWatchtower(&handle, &fd), 5);
    EXPECT_EQ(handle, &channel_token);
    const std::vector<std::string> log = {"initialize 0", "create", "initialize 0", "create"};
    EXPECT_EQ(standin::state().channel_log, log);
    ASSERT_EQ(standin::state().create_calls.size(), 2u);
    EXPECT_EQ(standin::state().create_calls[0].handle, standin::state().create_calls[1].handle);

    // A failure after a success drops the class back to 0.
    standin::state().create_result = 1;
    EXPECT_EQ(reinitializeWatchtower(&handle, &fd), 0);
    EXPECT_EQ(handle, nullptr);
}

TEST(BoardChannel, ReinitializeClosesAndCreatesAgain) {
    standin::state().created_handle = &channel_token;
    void *handle;
    int32_t fd;
    ASSERT_EQ(initializeWatchtower(&handle, &fd), 5);
    // Only its address is used. Being different from channel_token, it shows that the returned
    // handle comes from the second creation and not from the kept one.
    int second_token;
    standin::state().created_handle = &second_token;
    EXPECT_EQ(reinitializeWatchtower(&handle, &fd), 5);
    EXPECT_EQ(handle, &second_token);
    char closed[32];
    snprintf(closed, sizeof closed, "close %p", static_cast<void *>(&channel_token));
    // The old channel is closed before the new one is requested, and the whole initialization
    // sequence runs again.
    const std::vector<std::string> log = {"initialize 0", "create", closed, "initialize 0", "create"};
    EXPECT_EQ(standin::state().channel_log, log);
}

// A caller that only wants the class may pass null for both outputs; the channel is still created
// and getWTBClass reports it.
TEST(BoardChannel, NullOutputsAreAllowed) {
    standin::state().created_handle = &channel_token;
    EXPECT_EQ(initializeWatchtower(nullptr, nullptr), 5);
    EXPECT_EQ(getWTBClass(), 5);
}

}  // namespace
