// The walk that root's opens and removals take: where each path leads, and
// what it refuses on the way.
#include "util/trusted_path.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "test_support.h"

using tavtest::TempDir;
using tavtest::write_file;

namespace {

// Setup hands entries to this uid, which needs the right to change owners and a test process
// running under another uid. The expected refusal texts further down spell out 1000, so they have
// to change with it.
constexpr uid_t kOtherUser = 1000;

class TrustedPath : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdir masks its mode with the umask: 0777 would become 0755 and 0775 would become 0755,
        // hence the chmod after each of those. The 0750 asked for in a later test passes 022
        // unchanged.
        umask(022);
        for (const char *name : {"a", "a/b", "mine", "theirs"}) ASSERT_EQ(mkdir((dir / name).c_str(), 0755), 0);
        ASSERT_EQ(mkdir((dir / "open").c_str(), 0777), 0);
        ASSERT_EQ(chmod((dir / "open").c_str(), 0777), 0);
        ASSERT_EQ(mkdir((dir / "group").c_str(), 0775), 0);
        ASSERT_EQ(chmod((dir / "group").c_str(), 0775), 0);
        ASSERT_EQ(mkdir((dir / "sticky").c_str(), 0755), 0);
        // Everyone may write here, but the sticky bit keeps users from removing or renaming each
        // other's entries. The walk accepts that, though not where a private end is asked for.
        ASSERT_EQ(chmod((dir / "sticky").c_str(), 01777), 0);
        ASSERT_EQ(chown((dir / "theirs").c_str(), kOtherUser, kOtherUser), 0);
        write_file(dir / "a/file", "x");
        // symlink() does not look at its target, so loop1 can be made before loop2 exists, and
        // dangling needs no target at all. The relative targets resolve from the directory holding
        // the link.
        for (auto [name, target] : {std::pair{"rel", "a/b"},
                                    {"up", "a/b/.."},
                                    {"loop1", "loop2"},
                                    {"loop2", "loop1"},
                                    {"their-link", "a"},
                                    {"dangling", "nowhere"}})
            ASSERT_EQ(symlink(target, (dir / name).c_str()), 0) << name;
        ASSERT_EQ(symlink((dir / "a").c_str(), (dir / "abs").c_str()), 0);
        // lchown changes the link itself. chown would follow it and give away a, and the cases
        // that pass through a would then be refused.
        ASSERT_EQ(lchown((dir / "their-link").c_str(), kOtherUser, kOtherUser), 0);
        start = tav::UniqueFd(open(dir.path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        ASSERT_TRUE(start);
    }
    // Members are destroyed in reverse order, so start is closed before dir is destroyed.
    TempDir dir;
    tav::UniqueFd start;
};

// Uses EXPECT because a fatal ASSERT cannot return from a function with a result; after a failure
// the caller gets a zeroed status.
struct stat status_of(int fd) {
    struct stat status {};
    EXPECT_EQ(fstat(fd, &status), 0);
    return status;
}

// Runs each path from start and compares either the directory reached or the error. Every step
// counts, not just the end: theirs/.. would finish in the accepted top directory, yet is refused
// for passing through theirs.
TEST_F(TrustedPath, LeadsWhereTheKernelWouldAndRefusesWhatOthersCanChange) {
    struct Case {
        const char *path;
        bool private_end;
        const char *lands;  // the directory it opens, under dir; null: refused with error
        int error;
    } cases[] = {
        {"a/b", false, "a/b", 0},
        {"a/./b/", false, "a/b", 0},
        {"a/b/../b", false, "a/b", 0},
        {"rel", false, "a/b", 0},
        {"rel/..", false, "a", 0},  // the link's target's parent, as the kernel takes it
        {"abs/b", false, "a/b", 0},
        {"up", false, "a", 0},
        {"mine", true, "mine", 0},
        {"sticky", false, "sticky", 0},
        {"sticky", true, nullptr, EPERM},
        {"open", false, nullptr, EPERM},
        {"group", false, nullptr, EPERM},
        {"theirs", false, nullptr, EPERM},
        {"theirs/..", false, nullptr, EPERM},
        {"their-link", false, nullptr, EPERM},
        {"loop1", false, nullptr, ELOOP},
        {"dangling", false, nullptr, ENOENT},
        {"a/file", false, nullptr, ENOTDIR},
        {"a/file/x", false, nullptr, ENOTDIR},
        {"missing/x", false, nullptr, ENOENT},
    };
    for (const auto &c : cases) {
        tav::PathRefusal why;
        std::optional<tav::UniqueFd> opened = tav::open_trusted_directory(start.get(), c.path, {c.private_end}, why);
        // A refusal reports its error twice, in why and in errno, and both must match the table.
        // The continue keeps the empty result from being dereferenced below.
        if (c.lands == nullptr) {
            EXPECT_FALSE(opened) << c.path;
            EXPECT_EQ(why.error, c.error) << c.path << ": " << why.text();
            EXPECT_EQ(errno, c.error) << c.path;
            continue;
        }
        ASSERT_TRUE(opened) << c.path << ": " << why.text();
        struct stat expected {};
        ASSERT_EQ(stat((dir / c.lands).c_str(), &expected), 0);
        struct stat got = status_of(opened->get());
        // Device and inode together identify a directory whatever path led to it. This tells
        // rel/.. apart from a textual shortening: rel leads to a/b, whose parent is a, while
        // cutting the text would give the top directory.
        EXPECT_TRUE(got.st_dev == expected.st_dev && got.st_ino == expected.st_ino) << c.path << " -> " << c.lands;
    }
}

TEST_F(TrustedPath, AbsolutePathsStartAtTheRootAndNamesSayWhereTheWalkStopped) {
    tav::PathRefusal why;
    EXPECT_TRUE(tav::open_trusted_directory(AT_FDCWD, dir / "a/b", {}, why)) << why.text();
    // The final x does not exist, but the walk stops at theirs before it gets that far, so the
    // reason names the owner and not a missing entry.
    EXPECT_FALSE(tav::open_trusted_directory(AT_FDCWD, dir / "a/../theirs/x", {}, why));
    EXPECT_EQ(why.reason, dir / "a/../theirs belongs to uid 1000");
    // The reason shows the path as walked, with rel replaced by its target a/b. From there the
    // first .. leads to a, the second to the top directory, where their-link is found.
    EXPECT_FALSE(tav::open_trusted_directory(AT_FDCWD, dir / "rel/../../their-link", {}, why));
    EXPECT_EQ(why.reason, dir / "a/b/../../their-link is a link that belongs to uid 1000");
}

TEST_F(TrustedPath, MissingDirectoriesAreMadeOnTheWayWhenAsked) {
    tav::PathRefusal why;
    std::optional<tav::UniqueFd> made =
        tav::open_trusted_directory(start.get(), "a/new/newer", {.private_end = true, .make_mode = 0750}, why);
    ASSERT_TRUE(made) << why.text();
    for (const char *name : {"a/new", "a/new/newer"}) {
        struct stat status {};
        ASSERT_EQ(stat((dir / name).c_str(), &status), 0) << name;
        EXPECT_TRUE(S_ISDIR(status.st_mode)) << name;
        // The mask drops the file type and keeps the permission and special bits, so both new
        // levels must have exactly the mode asked for, not only the last one.
        EXPECT_EQ(status.st_mode & 07777, 0750u) << name;
    }
    // A false result alone would not show that the refusal came before the mkdir, so the next line
    // checks that nothing was left behind.
    EXPECT_FALSE(tav::open_trusted_directory(start.get(), "theirs/new", {.make_mode = 0750}, why));
    EXPECT_FALSE(tavtest::exists(dir / "theirs/new")) << "made in a directory that was refused";
}

// The last component is split off, not opened: x exists nowhere and still yields its parent, and
// an existing directory such as a/b yields a. Trailing slashes do not count as a component.
TEST_F(TrustedPath, ParentIsTheDirectoryHoldingTheLastComponent) {
    struct Case {
        std::string path, lands, name;
    } cases[] = {
        {dir / "a/b/x", "a/b", "x"},
        {dir / "rel/x//", "a/b", "x"},
        {dir / "a/b", "a", "b"},
    };
    for (const auto &c : cases) {
        tav::PathRefusal why;
        std::optional<tav::TrustedParent> parent = tav::open_trusted_parent(c.path, why);
        ASSERT_TRUE(parent) << c.path << ": " << why.text();
        EXPECT_EQ(parent->name, c.name) << c.path;
        struct stat expected {};
        ASSERT_EQ(stat((dir / c.lands).c_str(), &expected), 0);
        EXPECT_EQ(status_of(parent->dir.get()).st_ino, expected.st_ino) << c.path;
    }
    tav::PathRefusal why;
    std::optional<tav::TrustedParent> root = tav::open_trusted_parent("/", why);
    ASSERT_TRUE(root);
    EXPECT_EQ(root->name, "");
}

}  // namespace
