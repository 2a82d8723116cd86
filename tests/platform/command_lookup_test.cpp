// which (along PATH in memory) and find_command_path (asked of a shell), with
// crafted PATH directories and commands placed in the sandbox's /usr/sbin.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "tavcommon.h"
#include "test_support.h"

namespace {

using tavtest::TempDir;
using tavtest::write_file;

std::string text_or_none(const char *value) { return value != nullptr ? value : "none"; }

// find_command_path's text, released here.
std::string found(const char *name) {
    std::unique_ptr<char, decltype(&free)> path(find_command_path(name), &free);
    return path ? "[" + std::string(path.get()) + "]" : "none";
}

void set_path(const std::string &value) { setenv("PATH", value.c_str(), 1); }

TEST(Which, AbsoluteNamesIgnorePath) {
    TempDir dir;
    write_file(dir / "tool", "", 0644);
    set_path(dir.path());
    EXPECT_EQ(text_or_none(which((dir / "tool").c_str())), dir / "tool");
    EXPECT_EQ(which((dir / "absent").c_str()), nullptr);
    unsetenv("PATH");
    EXPECT_EQ(text_or_none(which((dir / "tool").c_str())), dir / "tool");
    EXPECT_EQ(text_or_none(which("/")), "/");
}

TEST(Which, SearchesPathEntriesInOrder) {
    TempDir first, second, third;
    write_file(first / "plain", "", 0644);  // any kind of entry counts
    write_file(second / "plain", "", 0755);
    write_file(second / "tool", "", 0755);
    mkdir((first / "dirname").c_str(), 0755);
    write_file(second / "dirname", "", 0755);
    symlink((second / "tool").c_str(), (first / "link").c_str());
    symlink((second / "missing").c_str(), (first / "dangling").c_str());
    write_file(third / "dangling", "", 0755);
    set_path(first.path() + ":" + second.path() + ":" + third.path());

    struct Case {
        const char *name;
        std::string expected;
    } cases[] = {
        {"plain", first / "plain"},
        {"tool", second / "tool"},
        {"dirname", first / "dirname"},
        {"link", first / "link"},
        {"dangling", third / "dangling"},
        {"absent", "none"},
        {"", "none"},
    };
    for (const Case &c : cases) EXPECT_EQ(text_or_none(which(c.name)), c.expected) << c.name;
    EXPECT_EQ(which(nullptr), nullptr);
}

TEST(Which, EmptyEntriesAreNotTheCurrentDirectory) {
    TempDir here, elsewhere;
    write_file(here / "tool", "", 0755);
    write_file(elsewhere / "other", "", 0755);
    ASSERT_EQ(chdir(here.path().c_str()), 0);
    for (const std::string &search : {":" + elsewhere.path(), elsewhere.path() + "::/nonexistent",
                                      elsewhere.path() + ":", std::string(":"), std::string()}) {
        set_path(search);
        EXPECT_EQ(which("tool"), nullptr) << search;
    }
    set_path("::" + elsewhere.path());
    EXPECT_EQ(text_or_none(which("other")), elsewhere / "other");
    unsetenv("PATH");
    EXPECT_EQ(which("other"), nullptr);
}

TEST(Which, ResultIsOneSharedBuffer) {
    TempDir dir;
    write_file(dir / "a", "", 0755);
    write_file(dir / "bb", "", 0755);
    set_path(dir.path());
    char *first = which("bb");
    char *second = which("a");
    EXPECT_EQ(first, second);
    EXPECT_EQ(text_or_none(first), dir / "a");
}

TEST(Which, TextsBeyondTheBuffersAreRefused) {
    TempDir dir;
    std::string name(200, 'c');
    write_file(dir / name, "", 0755);

    // A search path of 8191 characters is read whole; one more is refused.
    std::string fits = dir.path() + std::string(8191 - dir.path().size(), ':');
    set_path(fits);
    EXPECT_EQ(text_or_none(which(name.c_str())), dir / name);
    set_path(fits + ":");
    EXPECT_EQ(which(name.c_str()), nullptr);

    // An entry too long to join with the name is passed over.
    std::string long_entry = "/" + std::string(8000, 'd');
    set_path(long_entry + ":" + dir.path());
    EXPECT_EQ(text_or_none(which(name.c_str())), dir / name);

    std::string long_absolute = "/" + std::string(8191, 'a');
    EXPECT_EQ(which(long_absolute.c_str()), nullptr);
    EXPECT_EQ(which(long_absolute.substr(0, 8191).c_str()), nullptr);
}

TEST(FindCommandPath, AsksWhichThenTheFixedDirectories) {
    TempDir dir;
    write_file(dir / "tavtool", "#!/bin/sh\n", 0755);
    write_file("/usr/sbin/tavsbin", "#!/bin/sh\n", 0755);
    write_file("/usr/bin/tavsbin", "not executable\n", 0644);
    set_path(dir.path() + ":/usr/bin:/bin");  // no /usr/sbin: the which command misses it
    EXPECT_EQ(found("tavtool"), "[" + dir / "tavtool" + "]");
    EXPECT_EQ(found("tavsbin"), "[/usr/sbin/tavsbin]");
    EXPECT_EQ(found("tav-nowhere"), "[]");
    EXPECT_EQ(found(""), "[]");
    EXPECT_EQ(found(nullptr), "none");
}

// Each name is looked up as that literal name: found when a file of that name
// exists, and nothing else runs either way.
TEST(FindCommandPath, NamesAreOneLiteralWord) {
    TempDir dir, work;
    ASSERT_EQ(chdir(work.path().c_str()), 0);  // the shell's directory: names hold no "/"
    const std::string marker = "side-effect";
    const std::string names[] = {
        "two words",
        "x; touch " + marker,
        "$(touch " + marker + ")",
        "`touch " + marker + "`",
        "it's",
        "\"quoted\" 'twice'",
        "x\ntouch " + marker,
        "x && touch " + marker + " #",
        "$PATH",
        "*",
        "~root",
        "-a",
        "back\\slash",
    };
    set_path(dir.path() + ":/usr/bin:/bin");
    for (const std::string &name : names) {
        EXPECT_EQ(found(name.c_str()), "[]") << name;
        write_file("/usr/sbin/" + name, "#!/bin/sh\n", 0755);
        EXPECT_EQ(found(name.c_str()), "[/usr/sbin/" + name + "]") << name;
        write_file(dir / name, "#!/bin/sh\n", 0755);  // now the which command finds it
        EXPECT_EQ(found(name.c_str()), "[" + dir / name + "]") << name;
        unlink(("/usr/sbin/" + name).c_str());
        unlink((dir / name).c_str());
    }
    EXPECT_FALSE(tavtest::exists(work / marker));
}

TEST(FindCommandPath, PathsLongerThanTheOutputBufferAreRefused) {
    // The shell's answer is the path and a newline, in 255 characters at most.
    TempDir top;
    std::string dir = top.path();
    while (dir.size() < 254 - 8) {
        dir += "/" + std::string(std::min<size_t>(60, 254 - 8 - dir.size() - 1), 'd');
        mkdir(dir.c_str(), 0755);
    }
    ASSERT_EQ(dir.size(), 246u);
    write_file(dir + "/tavtool", "#!/bin/sh\n", 0755);   // 254 characters
    write_file(dir + "/tavtool2", "#!/bin/sh\n", 0755);  // 255
    set_path(dir + ":/usr/bin:/bin");
    EXPECT_EQ(found("tavtool"), "[" + dir + "/tavtool]");
    EXPECT_EQ(found("tavtool2"), "none");
}

// A which that prints more than one line: an answer past 255 characters is
// refused also where the cut falls just after one of its own newlines, which
// would otherwise look like the end of the answer.
TEST(FindCommandPath, AnswersCutAtAnInnerNewlineAreRefused) {
    TempDir dir;
    const std::string first = "/" + std::string(253, 'p');  // with its newline, 255 characters
    write_file(dir / "which", "#!/bin/sh\nprintf '%s\\n%s\\n' '" + first + "' /more\n", 0755);
    set_path(dir.path() + ":/usr/bin:/bin");
    EXPECT_EQ(found("tavtool"), "none");
    write_file(dir / "which", "#!/bin/sh\nprintf '%s\\n' '" + first.substr(0, 200) + "'\n", 0755);
    EXPECT_EQ(found("tavtool"), "[" + first.substr(0, 200) + "]");
}

TEST(FindCommandPath, ShellThatCannotStartGivesNone) {
    set_path("/usr/bin:/bin");
    struct rlimit saved;
    getrlimit(RLIMIT_NOFILE, &saved);
    int lowest_free = dup(0);
    close(lowest_free);
    struct rlimit tight = saved;
    tight.rlim_cur = static_cast<rlim_t>(lowest_free);  // no descriptor left for the pipe
    setrlimit(RLIMIT_NOFILE, &tight);
    char *path = find_command_path("sh");
    setrlimit(RLIMIT_NOFILE, &saved);
    EXPECT_EQ(path, nullptr);
    free(path);
}

}  // namespace
