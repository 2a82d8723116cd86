// The agent frame's controls, in process: the trap and SET states, the poll
// period, the frame's first values, fork2, die and the pid file.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "agent/agent_state.h"
#include "tavcommon.h"
#include "test_support.h"

using namespace tavtest;

// A setter takes 0 or -1, stores it and returns 0; 1 or -2 gives -1 and leaves the stored state as
// it was.
TEST(Controls, StatesAcceptOnlyEnabledAndDisabled) {
    EXPECT_EQ(cfg_trap_state(1), -1);
    EXPECT_EQ(tav::trap_state, 0);
    EXPECT_EQ(cfg_trap_state(-1), 0);
    EXPECT_EQ(tav::trap_state, -1);
    EXPECT_EQ(cfg_trap_state(0), 0);
    EXPECT_EQ(tav::trap_state, 0);
    EXPECT_EQ(cfg_set_state(-2), -1);
    EXPECT_EQ(tav::set_state, 0);
    EXPECT_EQ(cfg_set_state(-1), 0);
    EXPECT_EQ(tav::set_state, -1);

    EXPECT_EQ(poll_time, 30u);
    // Zero is accepted but stored as 1, so the period never becomes 0 here.
    EXPECT_EQ(set_poll_time(0), 0);
    EXPECT_EQ(poll_time, 1u);
    EXPECT_EQ(set_poll_time(7), 0);
    EXPECT_EQ(poll_time, 7u);
}

// Expects a period of 30 although the test above ends with 7, so each test needs fresh globals.
TEST(Controls, InitialValuesOfTheFrame) {
    EXPECT_EQ(agent_mbox, -1);
    EXPECT_EQ(peer_mbox, -1);
    EXPECT_EQ(poll_time, 30u);
    EXPECT_EQ(sighandler_sighup, SIG_IGN);
    EXPECT_EQ(main_pid, 0);
    EXPECT_EQ(log_dir[0], '\0');
    EXPECT_EQ(sizeof log_dir, 80u);
}

TEST(Controls, Fork2ReturnsZeroInTheDaemonAndOneInTheCaller) {
    char marker[] = "/tmp/fork2.XXXXXX";
    int fd = mkstemp(marker);
    close(fd);
    // Only the unique name is wanted: with the file gone, any text found there later was written
    // by the daemon.
    unlink(marker);
    pid_t caller = getpid();
    int result = fork2();
    if (result == 0) {
        // The daemon: a new session, not a child of the caller.
        std::ofstream(marker) << (getppid() != caller && getsid(0) != getsid(caller) ? "daemon" : "child");
        // Ends the daemon before it can run the caller's checks; the temporary stream has already
        // flushed and closed.
        _exit(0);
    }
    EXPECT_EQ(result, 1);
    // The daemon is not the caller's child, so waitpid cannot await it; the marker is polled
    // instead.
    EXPECT_TRUE(eventually([&] { return read_file(marker) == "daemon"; }));
}

TEST(Controls, DieLogsOneValueAndEndsWithStatusOne) {
    pid_t child = fork();
    if (child == 0) {
        freopen("/tmp/die.err", "w", stderr);
        agentlog_init("/usr/sbin/dier");
        die("fatal: %d", 42);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    std::string err = read_file("/tmp/die.err");
    std::string tail = " tavtest dier[" + std::to_string(child) + "]: fatal: 42\n";
    // Without this guard a shorter text would make the unsigned subtraction wrap and substr throw.
    ASSERT_GE(err.size(), tail.size());
    EXPECT_EQ(err.substr(err.size() - tail.size()), tail) << err;
}

TEST(Controls, PidFileOfLongNamesIsTheNameInFull) {
    // Two agents whose names share their first 16 characters: each removes its own file.
    std::string long_name = "abcdefghijklmnopqrstuvwxyz_agent";
    std::string namesake = long_name.substr(0, 16);
    write_file("/var/run/" + long_name + ".pid", "1\n");
    write_file("/var/run/" + namesake + ".pid", "2\n");
    // The global points into the string's own buffer, so the string must outlive the call.
    agent = long_name.data();
    EXPECT_EQ(remove_agent_file(), 0);
    EXPECT_FALSE(exists("/var/run/" + long_name + ".pid"));
    EXPECT_TRUE(exists("/var/run/" + namesake + ".pid"));
    // A name of 5000 characters exceeds what Linux allows in a path, yet the result is still 0.
    std::string huge(5000, 'x');
    agent = huge.data();
    EXPECT_EQ(remove_agent_file(), 0);
    agent = nullptr;
    EXPECT_EQ(remove_agent_file(), 0);
}
