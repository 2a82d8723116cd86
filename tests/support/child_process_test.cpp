// Child processes of the tests: what a command started by the test support
// holds, and what it leaves behind.
#include "child_process.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <set>
#include <string>
#include <thread>

#include "test_support.h"

namespace {

using tavtest::Child;
using tavtest::Output;

// Whether a process (or thread) of that number exists, a zombie included.
bool exists(pid_t pid) { return tavtest::exists("/proc/" + std::to_string(pid)); }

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

TEST(Child, ReadsTheOutputAsItComesAndStopsWithASignal) {
    Child child({"sh", "-c", "echo one; echo two; echo 'three\nfour'; exec sleep 1000"},
                {.out = Output::pipe, .err = Output::merge});
    EXPECT_EQ(child.wait_line("t"), "two");
    EXPECT_EQ(child.seen(), "one\ntwo\n");
    ASSERT_TRUE(child.wait_seen([](const std::string &seen) { return seen.find("four\n") != std::string::npos; }));
    EXPECT_EQ(child.seen(), "one\ntwo\nthree\nfour\n");
    EXPECT_EQ(child.wait_line("one", 0), "");  // lines passed are not looked at again
    EXPECT_FALSE(child.ended());
    EXPECT_EQ(child.status(), -1);
    EXPECT_EQ(child.stop(), 128 + SIGTERM);
    EXPECT_TRUE(child.ended());
    EXPECT_EQ(child.status(), 128 + SIGTERM);
    EXPECT_FALSE(child.signal(SIGTERM));
    EXPECT_EQ(child.stop(), 128 + SIGTERM);
}

TEST(Child, EndsWithTheStatusOfItsProgram) {
    struct Case {
        const char *what;
        std::vector<std::string> argv;
        int status;
    } cases[] = {
        {"exit 3", {"sh", "-c", "exit 3"}, 3},
        {"killed by a signal", {"sh", "-c", "kill -USR1 $$"}, 128 + SIGUSR1},
        {"no such program", {"/nonexistent/program"}, 127},
        {"found in PATH", {"true"}, 0},
    };
    for (const Case &c : cases) {
        Child child(c.argv);
        EXPECT_EQ(child.wait_exit(), c.status) << c.what;
        EXPECT_EQ(child.status(), c.status) << c.what;
    }
}

TEST(Child, PutsItsStreamsAndEnvironmentWhereAsked) {
    tavtest::TempDir dir;
    const std::string file = dir / "out";
    const std::string both = "echo out; echo err >&2; echo \"=$TAVTEST_A\"";
    {
        Child child({"sh", "-c", both}, {.out = Output::pipe, .err = Output::pipe, .env = {"TAVTEST_A=a"}});
        ASSERT_TRUE(child.read_to_end());
        EXPECT_EQ(child.output(), "out\n=a\n");
        EXPECT_EQ(child.errors(), "err\n");
        EXPECT_EQ(child.wait_exit(), 0);
    }
    {
        Child child({"sh", "-c", "env | grep -c '^HOME='"}, {.out = Output::pipe, .env = {"HOME=/x"}});
        EXPECT_EQ(child.wait_exit(), 0);
        EXPECT_EQ(child.output(), "1\n");  // replaced, not added
    }
    {
        Child child({"called-so", "-c", "cat /proc/$$/cmdline"}, {.program = "/bin/sh", .out = Output::pipe});
        EXPECT_EQ(child.wait_exit(), 0);
        EXPECT_EQ(child.output().substr(0, 10), std::string("called-so", 10));  // argv[0] as given
    }
    tavtest::write_file(file, "old\n");
    for (Output where : {Output::append, Output::file}) {
        Child child({"sh", "-c", both}, {.out = where, .err = Output::merge, .out_file = file});
        EXPECT_EQ(child.wait_exit(), 0);
    }
    EXPECT_EQ(tavtest::read_file(file), "out\nerr\n=\n");
    Child quiet({"sh", "-c", both}, {.out = Output::null, .err = Output::file, .err_file = file});
    EXPECT_EQ(quiet.wait_exit(), 0);
    EXPECT_EQ(tavtest::read_file(file), "err\n");
    EXPECT_EQ(quiet.output(), "");
}

TEST(Child, RunsAsTheUserAsked) {
    Child child({"sh", "-c", "id -u; id -g"}, {.out = Output::pipe, .uid = tavtest::kIntruderUid});
    EXPECT_EQ(child.wait_exit(), 0);
    EXPECT_EQ(child.output(), std::to_string(tavtest::kIntruderUid) + "\n" + std::to_string(getgid()) + "\n");
}

// A child that writes more than the pipe holds ends when waited for: the
// wait reads meanwhile.
TEST(Child, WaitsReadWhatTheChildWrites) {
    Child child({"sh", "-c", "head -c 1000000 /dev/zero"}, {.out = Output::pipe, .pipe_bytes = 4096});
    EXPECT_EQ(child.wait_exit(), 0);
    EXPECT_EQ(child.output().size(), 1000000u);

    // Its stop signal makes it write the megabyte before it ends.
    Child stopped({"sh", "-c",
                   "trap 'kill $!; head -c 1000000 /dev/zero; exit 0' TERM; echo ready; sleep 1000 >/dev/null & wait"},
                  {.out = Output::pipe});
    ASSERT_EQ(stopped.wait_line("ready"), "ready");
    EXPECT_EQ(stopped.stop(), 0);
    EXPECT_EQ(stopped.output().size(), 6u + 1000000u);
}

TEST(Child, StopKillsAChildThatDoesNotEndOnTheSignal) {
    Child child({"sh", "-c", "trap '' TERM; echo ready; exec sleep 1000"}, {.out = Output::pipe});
    ASSERT_EQ(child.wait_line("ready"), "ready");
    EXPECT_EQ(child.wait_exit(0), -1);
    EXPECT_EQ(child.stop(SIGTERM, 200), 128 + SIGKILL);
}

TEST(Child, LeavesNoProcessAndNoZombie) {
    pid_t running, moved, ended;
    {
        Child child({"sleep", "1000"});
        running = child.pid();
        Child other({"sleep", "1000"});
        Child taker(std::move(other));
        moved = taker.pid();
        EXPECT_EQ(other.pid(), -1);
        Child done({"true"});
        ended = done.pid();
        ASSERT_TRUE(tavtest::eventually([&] {
            return tavtest::read_file("/proc/" + std::to_string(ended) + "/stat").find(") Z ") != std::string::npos;
        }));
        EXPECT_TRUE(exists(running));
        EXPECT_TRUE(exists(moved));
    }
    for (pid_t pid : {running, moved, ended}) {
        EXPECT_FALSE(exists(pid)) << pid;
        EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), -1) << pid;
    }
}

// A child reaped by a wait on its pid is gone for its owner: no signal goes to
// whatever process has its number next.
TEST(Child, ChildReapedElsewhereIsLeftAlone) {
    Child child({"sh", "-c", "exit 4"});
    EXPECT_EQ(tavtest::wait_child(child.pid(), 5000), 4);
    EXPECT_FALSE(child.signal(SIGTERM));
    EXPECT_TRUE(child.ended());
    EXPECT_EQ(child.status(), -2);
    EXPECT_EQ(child.stop(), -2);

    Child endless({"sleep", "1000"});
    EXPECT_EQ(tavtest::wait_child(endless.pid(), 0), -1);  // killed and reaped
    EXPECT_EQ(endless.wait_exit(), -2);
    EXPECT_EQ(tavtest::wait_child(endless.pid(), 0), -2);
}

std::atomic<int> interruptions = 0;
void count_interruption(int) { ++interruptions; }

// Signals that interrupt the test's waits (a handler without SA_RESTART) end
// neither the wait for a line nor the wait for the end.
TEST(Child, SignalsToTheTestCutNoWaitShort) {
    struct sigaction action {};
    action.sa_handler = count_interruption;
    struct sigaction old {};
    ASSERT_EQ(sigaction(SIGUSR1, &action, &old), 0);
    tavtest::TempDir dir;
    const std::string fifo = dir / "go";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    Child child({"sh", "-c", "read line <\"$0\"; echo \"$line\"; read line <\"$0\"", fifo}, {.out = Output::pipe});
    const pid_t waiter = static_cast<pid_t>(syscall(SYS_gettid));
    const pthread_t waiter_thread = pthread_self();
    std::atomic<bool> failed = false;
    // Interrupts the waiter three times in its poll, then lets the child go on.
    auto interrupt_then = [&](const char *token) {
        return std::thread([&, token] {
            for (int i = 0; i < 3; ++i) {
                if (!tavtest::wait_in_syscall(waiter, SYS_poll)) failed = true;
                interruptions = 0;
                pthread_kill(waiter_thread, SIGUSR1);
                if (!tavtest::eventually([] { return interruptions > 0; })) failed = true;
            }
            int go = open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
            if (go < 0 || write(go, token, 3) != 3) failed = true;
            close(go);
        });
    };
    std::thread first = interrupt_then("go\n");
    EXPECT_EQ(child.wait_line("go"), "go");
    first.join();
    std::thread second = interrupt_then("ok\n");
    EXPECT_EQ(child.wait_exit(10000), 0);
    second.join();
    EXPECT_FALSE(failed);
    sigaction(SIGUSR1, &old, nullptr);
}

}  // namespace
