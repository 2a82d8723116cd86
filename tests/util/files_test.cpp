// File and directory operations, including paths the shell must take literally.
#include <gtest/gtest.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "tavcommon.h"
#include "test_support.h"

using tavtest::exists;
using tavtest::TempDir;
using tavtest::write_file;

namespace {

// Keeps the low twelve mode bits, the permissions plus setuid, setgid and sticky, so a directory
// whose st_mode is 040700 gives 0700. A path that cannot be read gives 0, which no check here
// expects, so a missing directory fails the comparison.
mode_t mode_of(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// The two calls differ only in the trailing slash: the exact text of REGISTRY_DIR is spared, while
// the same directory with a slash is deleted. The spared call also returns 0, so the result alone
// does not tell whether anything was removed.
TEST(Files, RemoveAllDirSparesExactlyTheRegistryDirectory) {
    write_file(std::string(REGISTRY_DIR) + "/keep", "x");
    EXPECT_EQ(remove_all_dir(REGISTRY_DIR), 0);
    EXPECT_TRUE(exists(std::string(REGISTRY_DIR) + "/keep"));
    EXPECT_EQ(remove_all_dir(REGISTRY_DIR "/"), 0);
    EXPECT_FALSE(exists(REGISTRY_DIR));
}

TEST(Files, RemoveFileDirAndTree) {
    TempDir dir;
    write_file(dir / "f", "x");
    EXPECT_EQ(remove_file((dir / "f").c_str()), 0);
    EXPECT_FALSE(exists(dir / "f"));
    // A file that is already missing counts as removed.
    EXPECT_EQ(remove_file((dir / "missing").c_str()), 0);
    ASSERT_EQ(mkdir((dir / "d").c_str(), 0700), 0);
    write_file(dir / "d/x", "x");
    // remove_dir takes only an empty directory. d/x makes it fail here and leaves a real tree for
    // remove_all_dir to delete.
    EXPECT_EQ(remove_dir((dir / "d").c_str()), -1);
    EXPECT_EQ(remove_all_dir((dir / "d").c_str()), 0);
    EXPECT_FALSE(exists(dir / "d"));
    EXPECT_EQ(remove_all_dir((dir / "nothing-here").c_str()), 0);
    ASSERT_EQ(mkdir((dir / "e").c_str(), 0700), 0);
    EXPECT_EQ(remove_dir((dir / "e").c_str()), 0);
}

// A removal follows no link inside what it removes, nor one that is the path
// itself; and it removes nothing through a directory another user can change.
TEST(Files, RemovalFollowsNoLinkAndPassesNoDirectoryOfAnotherUser) {
    TempDir dir, outside;
    write_file(outside / "file", "keep");
    ASSERT_EQ(mkdir((outside / "sub").c_str(), 0700), 0);
    write_file(outside / "sub/inner", "keep");
    ASSERT_EQ(mkdir((dir / "tree").c_str(), 0700), 0);
    ASSERT_EQ(mkdir((dir / "tree/deep").c_str(), 0700), 0);
    ASSERT_EQ(symlink(outside.path().c_str(), (dir / "tree/deep/to-dir").c_str()), 0);
    ASSERT_EQ(symlink((outside / "file").c_str(), (dir / "tree/to-file").c_str()), 0);
    ASSERT_EQ(symlink((outside / "sub").c_str(), (dir / "link").c_str()), 0);
    ASSERT_EQ(symlink((outside / "file").c_str(), (dir / "file-link").c_str()), 0);

    EXPECT_EQ(remove_all_dir((dir / "tree").c_str()), 0);
    EXPECT_FALSE(exists(dir / "tree"));
    EXPECT_EQ(remove_all_dir((dir / "link").c_str()), 0);
    EXPECT_EQ(remove_file((dir / "file-link").c_str()), 0);
    struct stat status;
    EXPECT_NE(lstat((dir / "link").c_str(), &status), 0);
    EXPECT_NE(lstat((dir / "file-link").c_str(), &status), 0);
    EXPECT_EQ(tavtest::read_file(outside / "file"), "keep");
    EXPECT_EQ(tavtest::read_file(outside / "sub/inner"), "keep");

    ASSERT_EQ(mkdir((dir / "theirs").c_str(), 0755), 0);
    write_file(dir / "theirs/f", "x");
    ASSERT_EQ(mkdir((dir / "theirs/d").c_str(), 0755), 0);
    ASSERT_EQ(chown((dir / "theirs").c_str(), tavtest::kIntruderUid, tavtest::kIntruderGid), 0);
    EXPECT_EQ(remove_all_dir((dir / "theirs/d").c_str()), -1);
    EXPECT_EQ(remove_file((dir / "theirs/f").c_str()), 0);  // always 0
    EXPECT_TRUE(exists(dir / "theirs/d"));
    EXPECT_TRUE(exists(dir / "theirs/f"));
}

// Names that would mean something else to a shell: each is one literal word
// for copy_files, copy_dir and remove_all_dir.
TEST(Files, ShellTakesEveryPathLiterally) {
    const std::string hostile[] = {
        "with blank",
        "quote'single",
        "quote\"double",
        "$(touch pwned)",
        "`touch pwned`",
        "semi;touch pwned",
        "new\nline",
        "-rf",
        "--",
        "*",
        "back\\slash",
        "$HOME",
        "a&&touch pwned",
        "'",
    };
    TempDir work;  // where a command that escaped would leave its file
    // The touch commands inside the names use a relative path, so the working directory decides
    // where pwned would appear.
    ASSERT_EQ(chdir(work.path().c_str()), 0);
    for (const auto &name : hostile) {
        TempDir dir;
        ASSERT_EQ(mkdir((dir / name).c_str(), 0700), 0) << name;
        write_file(dir / name + "/inner", "x");
        // An unquoted * would expand to this file as well, so its survival shows that only the
        // named directory was removed.
        write_file(dir / "sibling", "keep");
        // copy_files into and out of such names
        EXPECT_EQ(copy_files((dir / name + "/inner").c_str(), (dir / name + "/copy").c_str()), 0) << name;
        EXPECT_EQ(tavtest::read_file(dir / name + "/copy"), "x") << name;
        // copy_dir out of and into such names (its * stays outside the quotes)
        TempDir other;
        ASSERT_EQ(mkdir((other / name).c_str(), 0700), 0) << name;
        EXPECT_EQ(copy_dir((dir / name).c_str(), (other / name).c_str()), 0) << name;
        EXPECT_EQ(tavtest::read_file(other / name + "/inner"), "x") << name;
        // The target already holds inner and copy from the steps above, so this also checks that
        // copying over existing files succeeds.
        EXPECT_EQ(copy_dir((other / name).c_str(), (dir / name).c_str()), 0) << name;
        EXPECT_EQ(remove_all_dir((dir / name).c_str()), 0) << name;
        EXPECT_FALSE(exists(dir / name)) << name;
        EXPECT_TRUE(exists(dir / "sibling")) << name;
        EXPECT_FALSE(exists(work / "pwned")) << name;
    }
    // A relative name with a leading dash is not taken as an option.
    TempDir dir;
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    // In the loop the names follow a directory path, so no argument really starts with a dash.
    // Here the bare name does, and a command could read it as an option.
    ASSERT_EQ(mkdir("-r", 0700), 0);
    write_file("keep", "x");
    EXPECT_EQ(remove_all_dir("-r"), 0);
    EXPECT_FALSE(exists(dir / "-r"));
    EXPECT_TRUE(exists(dir / "keep"));
    // The working directory belongs to the whole process, so it is moved out of the temporary
    // directory before the next test runs.
    ASSERT_EQ(chdir("/"), 0);
}

TEST(Files, OverLongCommandLineIsRefused) {
    std::string path = "/tmp/" + std::string(PATH_MAX, 'a');
    // The path is five characters longer than PATH_MAX. A merely missing path gives 0 from
    // remove_all_dir, so -1 here means the call was refused.
    EXPECT_EQ(remove_all_dir(path.c_str()), -1);
    EXPECT_EQ(copy_files(path.c_str(), "/tmp/x"), -1);
    EXPECT_EQ(copy_dir(path.c_str(), "/tmp"), -1);
}

TEST(Files, CopyDirCopiesPlainFilesOnly) {
    TempDir src, dst;
    write_file(src / "a", "A");
    write_file(src / "b c", "B");
    write_file(src / ".hidden", "H");
    ASSERT_EQ(mkdir((src / "sub").c_str(), 0700), 0);
    write_file(src / "sub/x", "X");
    // The result is 0 although .hidden and sub are left out, so success does not mean that the
    // whole tree was copied.
    EXPECT_EQ(copy_dir(src.path().c_str(), dst.path().c_str()), 0);
    EXPECT_EQ(tavtest::read_file(dst / "a"), "A");
    EXPECT_EQ(tavtest::read_file(dst / "b c"), "B");
    EXPECT_FALSE(exists(dst / ".hidden"));
    EXPECT_FALSE(exists(dst / "sub"));
}

TEST(Files, CreateDirMakesEveryLevel) {
    TempDir dir;
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    EXPECT_EQ(create_dir("a/b/c", 1), 0);
    EXPECT_TRUE(exists("a/b/c"));
    // Directories made on the way to the last level are private to the owner as well.
    EXPECT_EQ(mode_of("a/b"), 0700u);
    // With 0 as the second argument the last component is taken as a file name: x and x/y are
    // made, z is not.
    EXPECT_EQ(create_dir("x/y/z", 0), 0);
    EXPECT_TRUE(exists("x/y"));
    EXPECT_FALSE(exists("x/y/z"));
    EXPECT_EQ(create_dir((dir / "abs/p").c_str(), 1), 0);
    EXPECT_TRUE(exists(dir / "abs/p"));
    EXPECT_EQ(create_dir("a/b/c", 1), 0) << "existing directories are fine";
    // create_file makes the missing parents f and f/g first, then leaves an empty file.
    EXPECT_EQ(create_file("f/g/h", "w"), 0);
    EXPECT_EQ(tavtest::read_file("f/g/h"), "");
    EXPECT_EQ(create_dir_file("q", "r", "w"), 0);
    EXPECT_TRUE(exists("q/r"));
    // /proc accepts no new directories, even from root, so making the parents has to fail.
    EXPECT_EQ(create_file("/proc/no/such", "w"), -1);
    ASSERT_EQ(chdir("/"), 0);
}

TEST(Files, FindAndListEntries) {
    TempDir dir;
    EXPECT_EQ(find_file(dir.path().c_str(), "."), 0);
    // find_file finds the "." entry but rfind_file does not, and is_empty_dir does not count it
    // either.
    EXPECT_EQ(rfind_file(dir.path().c_str(), "."), -1);
    EXPECT_EQ(is_empty_dir(dir.path().c_str()), 1);
    char name[NAME_MAX + 1];
    // The handle carries the open listing from one list_dir call to the next. It starts as null
    // and is null again once the entries run out, so the same variable can begin another pass.
    DIR *handle = nullptr;
    EXPECT_EQ(list_dir(dir.path().c_str(), name, &handle), -1);
    EXPECT_EQ(handle, nullptr);

    write_file(dir / ".hidden", "");
    EXPECT_EQ(list_dir(dir.path().c_str(), name, &handle), 0);
    EXPECT_STREQ(name, ".hidden");
    // Going on from the first call there is nothing left. A call that started over would return
    // .hidden again.
    EXPECT_EQ(list_dir(dir.path().c_str(), name, &handle), -1);
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(is_empty_dir(dir.path().c_str()), 0);
    EXPECT_EQ(rfind_file(dir.path().c_str(), ".hidden"), 0);
    EXPECT_EQ(find_file(dir.path().c_str(), "absent"), -1);
    EXPECT_EQ(find_file("/no/such/dir", "."), -1);
    // A directory that does not exist also counts as empty, so 1 does not prove that the path is
    // there.
    EXPECT_EQ(is_empty_dir("/no/such/dir"), 1);
    EXPECT_EQ(get_dir(dir.path().c_str()), 0);
    EXPECT_EQ(get_dir("/no/such/dir"), -1);
}

TEST(Files, StatusAndWorkingDirectory) {
    EXPECT_EQ(get_file_stat(""), nullptr);
    EXPECT_EQ(get_file_stat("/no/such"), nullptr);
    struct stat *st = get_file_stat("/tmp");
    ASSERT_NE(st, nullptr);
    EXPECT_TRUE(S_ISDIR(st->st_mode));

    TempDir dir;
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    char *cwd = get_cwd();
    ASSERT_NE(cwd, nullptr);
    EXPECT_EQ(std::string(cwd), dir.path());
    // The caller owns the text from get_cwd and must free it.
    free(cwd);
    std::string deep = dir / std::string(70, 'd');
    ASSERT_EQ(mkdir(deep.c_str(), 0700), 0);
    ASSERT_EQ(chdir(deep.c_str()), 0);
    // The directory is valid, but its 70-character name makes the path too long for get_cwd, which
    // then returns null instead of a shortened path.
    EXPECT_EQ(get_cwd(), nullptr);
    ASSERT_EQ(chdir("/"), 0);
}

}  // namespace
