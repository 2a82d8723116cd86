// distroid_*: reading the lines of the "distro-id.sh" found on PATH.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>

#include "tavcommon.h"
#include "test_support.h"

namespace {

using tavtest::read_file;
using tavtest::write_file;

// Runs the library against a scripted distro-id.sh placed first on PATH and checks which values
// its accessors return. The script prints whatever serve() stored last and then notes the run, so
// a test can change the output between loads and count how often the command really ran.
// distroid_init fills a table that stays until distroid_exit, so a test must call exit before new
// output can be seen.
class DistroId : public ::testing::Test {
protected:
    void SetUp() override {
        // cat runs before the note is appended, so the run is recorded after the output has been
        // written. The script's directory is quoted for the shell.
        write_file(bin_ / "distro-id.sh",
                   "#!/bin/sh\ncat '" + bin_ / "output" + "'\necho run >> '" + bin_ / "runs" + "'\n", 0755);
        // The system directories stay on PATH because the script itself needs cat.
        setenv("PATH", (bin_.path() + ":/usr/bin:/bin").c_str(), 1);
    }
    void TearDown() override { distroid_exit(); }

    // The next output of the command.
    void serve(const std::string &output) { write_file(bin_ / "output", output); }
    int runs() const {
        std::string text = read_file(bin_ / "runs");
        // Each run appends "run" and a newline, 4 bytes, so a file of 8 bytes means two runs.
        return static_cast<int>(text.size() / 4);
    }

    tavtest::TempDir bin_;
};

std::string text_or_none(const char *value) { return value != nullptr ? "[" + std::string(value) + "]" : "none"; }

// Only spaces right after the first colon are dropped. The tab before "Tabbed", the blank after it
// and the second colon in "1.2: extra" all belong to the value.
TEST_F(DistroId, ValuesFollowTheFirstColonAndItsSpaces) {
    serve(
        "vendor: ACME\n"
        "name:  Foo Linux\n"
        "flavor:\tTabbed \n"
        "version:1.2: extra\n"
        "description:\n");
    ASSERT_EQ(distroid_init(), 0);
    EXPECT_EQ(text_or_none(distroid_vendor()), "[ACME]");
    EXPECT_EQ(text_or_none(distroid_name()), "[Foo Linux]");
    EXPECT_EQ(text_or_none(distroid_flavor()), "[\tTabbed ]");
    EXPECT_EQ(text_or_none(distroid_version()), "[1.2: extra]");
    EXPECT_EQ(text_or_none(distroid_description()), "[]");
}

TEST_F(DistroId, KeysMatchExactly) {
    struct Case {
        const char *output;
        const char *expected_name;
    } cases[] = {
        {"name : Foo\n", "none"},  // blank before the colon
        {"Name: Foo\n", "none"},   // letter case counts
        {"name: first\nname: second\n", "[first]"},
        {"name\n", "[]"},  // no colon: all key, empty value
        {"\nname: after an empty line\n", "[after an empty line]"},
        {"name: no line end", "[no line end]"},
        {"name: with\rreturn\n", "[with\rreturn]"},
    };
    for (const Case &c : cases) {
        serve(c.output);
        ASSERT_EQ(distroid_init(), 0);
        EXPECT_EQ(text_or_none(distroid_name()), c.expected_name) << c.output;
        // Without this the next distroid_init would keep the table of the previous case.
        distroid_exit();
    }
}

TEST_F(DistroId, OnlyTheFirstTenLinesAreKept) {
    std::string output;
    for (int line = 1; line <= 9; ++line) output += "key" + std::to_string(line) + ": x\n";
    output += "vendor: tenth\nname: eleventh\nversion: twelfth\n";
    serve(output);
    ASSERT_EQ(distroid_init(), 0);
    EXPECT_EQ(text_or_none(distroid_vendor()), "[tenth]");
    EXPECT_EQ(distroid_name(), nullptr);
    EXPECT_EQ(distroid_version(), nullptr);

    // Empty lines take slots too.
    distroid_exit();
    serve(std::string(10, '\n') + "vendor: late\n");
    ASSERT_EQ(distroid_init(), 0);
    EXPECT_EQ(distroid_vendor(), nullptr);
}

// The command runs as every command of the library runs: once its output is
// closed it stops, even for an agent that ignores SIGPIPE, instead of writing
// on while distroid_init waits for it.
TEST_F(DistroId, ACommandThatWritesOnDoesNotHoldItUp) {
    write_file(bin_ / "distro-id.sh", "#!/bin/sh\necho 'vendor: ACME'\nwhile :; do echo 'more: lines'; done\n", 0755);
    // An ignored signal stays ignored across fork and exec, so a command that simply inherited
    // this setting would get EPIPE from its writes and loop on.
    signal(SIGPIPE, SIG_IGN);
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(distroid_init(), 0);
    auto took = std::chrono::steady_clock::now() - started;
    signal(SIGPIPE, SIG_DFL);
    EXPECT_EQ(text_or_none(distroid_vendor()), "[ACME]");
    EXPECT_LT(took, std::chrono::seconds(4)) << "the command ran on until the time limit";
}

TEST_F(DistroId, ALongLineIsReadWhole) {
    std::string value(20000, 'v');
    // The second line proves that reading resumes at the right place after 20000 characters, with
    // no remainder taken for a line of its own.
    serve("description: " + value + "\nname: next\n");
    ASSERT_EQ(distroid_init(), 0);
    EXPECT_EQ(text_or_none(distroid_description()), "[" + value + "]");
    EXPECT_EQ(text_or_none(distroid_name()), "[next]");
}

TEST_F(DistroId, LoadsOnceUntilExit) {
    EXPECT_EQ(distroid_vendor(), nullptr);  // nothing before the first init
    serve("vendor: one\n");
    ASSERT_EQ(distroid_init(), 0);
    // The output changes before the second init, so a repeated load would show both in the run
    // count and as "two".
    serve("vendor: two\n");
    ASSERT_EQ(distroid_init(), 0);
    EXPECT_EQ(runs(), 1);
    EXPECT_EQ(text_or_none(distroid_vendor()), "[one]");

    distroid_exit();
    EXPECT_EQ(distroid_vendor(), nullptr);
    distroid_exit();  // a second exit does nothing
    ASSERT_EQ(distroid_init(), 0);
    EXPECT_EQ(runs(), 2);
    EXPECT_EQ(text_or_none(distroid_vendor()), "[two]");
}

TEST_F(DistroId, MissingCommandLeavesAnEmptyTable) {
    // Leaves out the fixture's directory. The shell itself starts, so init reports success and the
    // accessors return null.
    setenv("PATH", "/usr/bin:/bin", 1);
    std::string err = tavtest::capture_fd(2, [] { EXPECT_EQ(distroid_init(), 0); });
    EXPECT_NE(err.find("distro-id.sh"), std::string::npos) << err;  // the shell's own report
    for (auto accessor : {distroid_vendor, distroid_name, distroid_flavor, distroid_version, distroid_description})
        EXPECT_EQ(accessor(), nullptr);
}

TEST_F(DistroId, CommandThatCannotStartFails) {
    serve("vendor: ACME\n");
    std::string err = tavtest::capture_fd(2, [] {
        // No descriptor left for the pipe.
        struct rlimit saved;
        getrlimit(RLIMIT_NOFILE, &saved);
        // dup returns the lowest unused descriptor number. With 0 to 4 open that is 5, and a soft
        // limit of 5 then permits no number above 4, so any new descriptor fails with EMFILE while
        // the open ones keep working.
        int lowest_free = dup(0);
        close(lowest_free);
        struct rlimit tight = saved;
        tight.rlim_cur = static_cast<rlim_t>(lowest_free);
        setrlimit(RLIMIT_NOFILE, &tight);
        EXPECT_EQ(distroid_init(), -1);
        // Has to be restored before the lambda returns, since later steps need descriptors again.
        // Only the soft limit was lowered, so raising it back needs no privilege.
        setrlimit(RLIMIT_NOFILE, &saved);
    });
    // One line of the agent log.
    EXPECT_TRUE(err.ends_with(" popen: Too many open files\n") && err.find('\n') == err.size() - 1) << err;
    EXPECT_EQ(distroid_vendor(), nullptr);
    EXPECT_EQ(distroid_init(), 0);  // not loaded, so a later init runs it
    EXPECT_EQ(text_or_none(distroid_vendor()), "[ACME]");
}

}  // namespace
