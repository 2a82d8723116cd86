// Child processes of the tests: what a command started by the test support
// holds, and what it leaves behind.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <thread>

#include "test_support.h"

namespace {

// The pipes this process holds open, as /proc names them ("pipe:[INODE]").
std::set<std::string> pipes_held() {
    std::set<std::string> pipes;
    for (const auto &entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code gone;  // the directory's own descriptor is closed by now
        std::string target = std::filesystem::read_symlink(entry.path(), gone).string();
        if (target.rfind("pipe:", 0) == 0) pipes.insert(target);
    }
    return pipes;
}

// While one command runs, the test holds the read ends of its pipes; a command
// started meanwhile from another thread must hold none of them (nor, in the
// moment between the pipe and the fork, a write end that would keep the first
// command's output open until the second one ends).
TEST(Run, ACommandHoldsNoPipeOfAnotherRunningAtTheSameTime) {
    tavtest::TempDir dir;
    const std::string fifo = dir / "go";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::set<std::string> before = pipes_held();
    tavtest::Result first;
    std::thread waiting([&] { first = tavtest::run({"/bin/sh", "-c", "read line <\"$0\"", fifo}); });
    // Opened once the first command has opened it for reading: by then its
    // run has made its pipes.
    int go = open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(go, 0);
    std::set<std::string> of_first;
    for (const std::string &pipe : pipes_held())
        if (!before.count(pipe)) of_first.insert(pipe);
    EXPECT_EQ(of_first.size(), 2u);  // the read ends of its output and error

    tavtest::Result second = tavtest::run({"/bin/sh", "-c", "ls -l /proc/$$/fd/"});
    EXPECT_EQ(second.status, 0) << second.err;
    for (const std::string &pipe : of_first) EXPECT_EQ(second.out.find(pipe), std::string::npos) << second.out;

    ASSERT_EQ(write(go, "x\n", 2), 2);
    close(go);
    waiting.join();
    EXPECT_EQ(first.status, 0) << first.err;
}

}  // namespace
