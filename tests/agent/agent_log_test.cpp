// The agent log: prefix, line format, where each line goes, the reopen.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <regex>
#include <string>

#include "agent/agent_log.h"
#include "tavcommon.h"
#include "test_support.h"

using tavtest::capture_fd;
using tavtest::read_file;

namespace {

// The log's state lives in process-wide variables, so each test starts from the same point: flag
// off, no stream, no file name, a fresh prefix. The expected prefix relies on the machine's short
// host name being alpha.
class AgentLog : public ::testing::Test {
protected:
    void SetUp() override {
        TavLogTestFlag = 0;
        tavlogfp = nullptr;
        tavlogfile[0] = '\0';
        ASSERT_EQ(agentlog_init("/usr/sbin/agentx"), 0);
    }
    // A test that closes the stream itself must also set tavlogfp to null, or it would be closed
    // twice here.
    void TearDown() override {
        if (tavlogfp != nullptr) fclose(tavlogfp);
        tavlogfp = nullptr;
    }
    // Sets the name as well as the stream, because a reopen goes by the name in tavlogfile.
    void open_log(const std::string &path) {
        snprintf(tavlogfile, sizeof tavlogfile, "%s", path.c_str());
        tavlogfp = fopen(tavlogfile, "a");
        ASSERT_NE(tavlogfp, nullptr);
    }
    std::string prefix() const { return "alpha agentx[" + std::to_string(getpid()) + "]: "; }
    tavtest::TempDir dir;
};

TEST_F(AgentLog, PrefixTakesShortHostProgramNameAndPid) {
    // The host is cut at its first dot and the program starts after the last slash. So ".hidden"
    // gives an empty host and "dir/" an empty program.
    struct Case {
        const char *host, *path, *expected_host, *expected_program;
    } cases[] = {
        {"alpha.beta", "/usr/sbin/agentx", "alpha", "agentx"},
        {"plain", "agentx", "plain", "agentx"},
        {".hidden", "/opt/bin/x", "", "x"},
        {"a.b.c", "dir/", "a", ""},
    };
    for (const auto &c : cases) {
        // Changing the host name needs privileges. The prefix is built by agentlog_init, so the
        // name must be set before that call.
        ASSERT_EQ(sethostname(c.host, strlen(c.host)), 0);
        ASSERT_EQ(agentlog_init(c.path), 0);
        EXPECT_EQ(std::string(agentlog_prefix),
                  std::string(c.expected_host) + " " + c.expected_program + "[" + std::to_string(getpid()) + "]: ")
            << c.host << " " << c.path;
    }
}

TEST_F(AgentLog, OverLongPrefixIsCutToFit) {
    std::string path = "/bin/" + std::string(300, 'p');
    ASSERT_EQ(agentlog_init(path.c_str()), 0);
    // The prefix fills its array up to the terminating zero. The cut falls at the end, so the host
    // and the start of the program name survive.
    EXPECT_EQ(strlen(agentlog_prefix), sizeof agentlog_prefix - 1);
    EXPECT_EQ(std::string(agentlog_prefix).substr(0, 8), "alpha pp");
}

TEST_F(AgentLog, LineIsTimeThenPrefixThenMessageWithoutAddedNewline) {
    int result = 0;
    std::string err = capture_fd(2, [&] { result = agentlog_fprintf(stderr, "ERROR: %s %d\n", "disk", 7); });
    // The prefix contains brackets around the pid, which a regular expression would read as a
    // character class; each is escaped with a backslash first.
    std::regex line("[A-Z][a-z]{2} [0-3][0-9] [0-2][0-9]:[0-5][0-9]:[0-6][0-9] " +
                    std::regex_replace(prefix(), std::regex(R"([\[\]])"), R"(\$&)") + "ERROR: disk 7\n");
    EXPECT_TRUE(std::regex_match(err, line)) << err;
    // The return value counts the whole line, time and prefix included, not only the message.
    EXPECT_EQ(result, static_cast<int>(err.size()));

    // The stamp is the local time: in a zone 5:45 east of UTC it is that zone's.
    setenv("TZ", "TAV-5:45", 1);
    // localtime_r need not look at TZ again by itself; tzset makes the change take effect. In TZ a
    // negative offset means east of UTC.
    tzset();
    auto stamp_at = [](time_t when) {
        struct tm local;
        char text[32];
        strftime(text, sizeof text, "%b %d %H:%M:%S", localtime_r(&when, &local));
        return std::string(text) + " ";
    };
    time_t before = time(nullptr);
    err = capture_fd(2, [] { agentlog_fprintf(stderr, "zoned\n"); });
    time_t after = time(nullptr);
    // The second may change while the line is written, so the stamp of either side is accepted.
    EXPECT_TRUE(err.starts_with(stamp_at(before)) || err.starts_with(stamp_at(after))) << err;

    err = capture_fd(2, [] {
        agentlog_fprintf(stderr, "no newline");
        agentlog_fprintf(stderr, "next\n");
    });
    EXPECT_NE(err.find("no newline"), std::string::npos);
    EXPECT_EQ(err.find('\n'), err.size() - 1) << "a message without newline runs on into the next line";
}

TEST_F(AgentLog, LongMessageIsWrittenWhole) {
    std::string big(5000, 'x');
    std::string err = capture_fd(2, [&] { agentlog_fprintf(stderr, "%s|\n", big.c_str()); });
    EXPECT_NE(err.find(big + "|\n"), std::string::npos);
}

// Where a line goes, for each stream, log file and test flag.
TEST_F(AgentLog, RoutingTable) {
    // Lines for stdout appear only with the flag set, even when a log file is open; lines for
    // stderr ignore the flag. Whatever is let through goes to the open file in preference to its
    // stream.
    struct Case {
        bool to_stdout, log_open;
        int flag;
        const char *expect;  // "none", "stdout", "stderr", "file"
    } cases[] = {
        {true, false, 0, "none"},    {true, false, 1, "stdout"},  {true, true, 0, "none"},  {true, true, 1, "file"},
        {false, false, 0, "stderr"}, {false, false, 3, "stderr"}, {false, true, 0, "file"}, {false, true, 1, "file"},
    };
    for (const auto &c : cases) {
        std::string file = dir / "log";
        // open_log appends, so a file left by the previous row would make this one look written.
        unlink(file.c_str());
        if (c.log_open) open_log(file);
        TavLogTestFlag = c.flag;
        // A value the dropped case must replace with 0.
        int result = -2;
        std::string out, err;
        err = capture_fd(2, [&] {
            out = capture_fd(1, [&] { result = agentlog_fprintf(c.to_stdout ? stdout : stderr, "line\n"); });
        });
        // Read while the stream is still open, so the line must have been flushed by the logging
        // call itself.
        std::string in_file = c.log_open ? read_file(file) : "";
        std::string where = !out.empty() ? "stdout" : !err.empty() ? "stderr" : !in_file.empty() ? "file" : "none";
        EXPECT_EQ(where, c.expect) << c.to_stdout << c.log_open << c.flag;
        if (std::string(c.expect) == "none") {
            EXPECT_EQ(result, 0);
        }
        if (tavlogfp != nullptr) fclose(tavlogfp);
        tavlogfp = nullptr;
    }
}

TEST_F(AgentLog, WebdAlwaysWritesToStandardError) {
    // Flag off and a file open would send an ordinary line to the file; this function must pass it
    // by.
    open_log(dir / "log");
    TavLogTestFlag = 0;
    std::string err = capture_fd(2, [] { agentlog_fprintf_webd("web %d\n", 5); });
    EXPECT_NE(err.find(prefix() + "web 5\n"), std::string::npos);
    EXPECT_EQ(read_file(dir / "log"), "");
}

TEST_F(AgentLog, ReopenAfterRotationStartsTheNewFileWithANotice) {
    std::string file = dir / "agent.log";
    open_log(file);
    agentlog_fprintf(stderr, "before\n");
    ASSERT_EQ(rename(file.c_str(), (file + ".1").c_str()), 0);
    tav::reopen_log_file();
    agentlog_fprintf(stderr, "after\n");
    EXPECT_NE(read_file(file + ".1").find("before\n"), std::string::npos);
    std::string fresh = read_file(file);
    // The notice must directly follow the first prefix in the file, which makes it the message of
    // the first line.
    EXPECT_EQ(fresh.find("INFO: Re-initialized the logfile after log rotation\n"),
              fresh.find(prefix()) + prefix().size());
    EXPECT_NE(fresh.find("after\n"), std::string::npos);
}

TEST_F(AgentLog, ReopenWithoutLogFileWritesNothing) {
    std::string err = capture_fd(2, [] { tav::reopen_log_file(); });
    EXPECT_EQ(err, "");
    EXPECT_EQ(tavlogfp, nullptr);
}

TEST_F(AgentLog, FailedReopenLeavesNoLogFile) {
    open_log(dir / "sub-missing-later.log");
    // Only the name is changed, to one in a directory that does not exist, so the reopen fails
    // while the old stream is open. Later lines must then fall back to stderr.
    snprintf(tavlogfile, sizeof tavlogfile, "%s", (dir / "no/such/dir/x.log").c_str());
    tav::reopen_log_file();
    EXPECT_EQ(tavlogfp, nullptr);
    std::string err = capture_fd(2, [] { agentlog_fprintf(stderr, "to stderr\n"); });
    EXPECT_NE(err.find("to stderr"), std::string::npos);
}

// Under systemd the journal stamps and names every line itself and sets
// JOURNAL_STREAM to the device and inode of the stream it took: a line to that
// stream is the message alone. Any other stream, a malformed value, and the
// log file keep the time and the prefix.
TEST_F(AgentLog, TheJournalsStreamTakesTheMessageAlone) {
    struct Case {
        const char *name;
        bool set;
        const char *after_device, *after_inode;  // JOURNAL_STREAM is device, after_device, inode, after_inode
        bool log_open, bare, web_bare;
    } cases[] = {
        {"StandardErrorIsTheJournal", true, ":", "", false, true, true},
        {"AnotherInode", true, ":", "1", false, false, false},
        {"TrailingText", true, ":", " ", false, false, false},
        {"NoColon", true, "", "", false, false, false},
        {"Unset", false, "", "", false, false, false},
        {"LogFileOpen", true, ":", "", true, false, true},
    };
    for (const auto &c : cases) {
        std::string file = dir / "log";
        unlink(file.c_str());
        if (c.log_open) open_log(file);
        int result = -2, webd = -2;
        std::string err = capture_fd(2, [&] {
            struct stat status;
            ASSERT_EQ(fstat(2, &status), 0);
            std::string value =
                std::to_string(status.st_dev) + c.after_device + std::to_string(status.st_ino) + c.after_inode;
            if (c.set) setenv("JOURNAL_STREAM", value.c_str(), 1);
            result = agentlog_fprintf(stderr, "line\n");
            webd = agentlog_fprintf_webd("web\n");
            unsetenv("JOURNAL_STREAM");
        });
        std::string line = c.log_open ? read_file(file) : err.substr(0, err.find('\n') + 1);
        std::string web = c.log_open ? err : err.substr(line.size());
        EXPECT_TRUE(c.bare ? line == "line\n" : line.ends_with(prefix() + "line\n")) << c.name << ": " << line;
        EXPECT_EQ(result, static_cast<int>(line.size())) << c.name;
        EXPECT_TRUE(c.web_bare ? web == "web\n" : web.ends_with(prefix() + "web\n")) << c.name << ": " << web;
        EXPECT_EQ(webd, static_cast<int>(web.size())) << c.name;
        if (tavlogfp != nullptr) fclose(tavlogfp);
        tavlogfp = nullptr;
    }
}

}  // namespace
