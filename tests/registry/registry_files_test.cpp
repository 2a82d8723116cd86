// Registry files as the peer sees them: bytes, mode and length of the files
// log_data writes, the mailbox update, and the next-instance search over a
// real directory tree.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "registry_test_util.h"
#include "tavcommon.h"
#include "test_support.h"

using regtest::at;
using regtest::text_at;

namespace {

struct stat status_of(const std::string &path) {
    struct stat status {};
    EXPECT_EQ(stat(path.c_str(), &status), 0) << path;
    return status;
}

class RegistryFiles : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(chdir(REGISTRY_DIR), 0); }
    void TearDown() override { regtest::free_list(&obj_Q); }

    // An object of two items, a counter and a text, as an agent sets it up.
    RegistryObject *make(const char *path, uint32_t data_size = 64) {
        RegistryObject *object = create_obj(&obj_Q, get_id(), path, 1, data_size, 2);
        EXPECT_NE(object, nullptr);
        init_info(0, &object->items[0], "count", 4, REG_TYPE_UNSIGNED, REG_ACCESS_RD, 1, object->data, nullptr);
        init_info(1, &object->items[1], "label", 32, REG_TYPE_STRING, REG_ACCESS_RDWR, 1, object->data + 4, nullptr);
        return object;
    }
};

TEST_F(RegistryFiles, LogDataWritesTheRecordAndRewritesItInPlace) {
    register_mbox(31337);
    RegistryObject *object = make("agentA/objB.3.-1");
    uint32_t count = 5;
    memcpy(object->data, &count, 4);
    strcpy(reinterpret_cast<char *>(object->data + 4), "first");
    ASSERT_EQ(log_data(object), 0);

    struct stat first = status_of("agentA/objB.3.-1");
    EXPECT_EQ(first.st_mode & 07777, 02640u);
    EXPECT_EQ(first.st_size, 264 + 2 * 96 + 64);
    std::string bytes = tavtest::read_file("agentA/objB.3.-1");
    ASSERT_EQ(bytes.size(), object->total_size);
    EXPECT_EQ(at<int64_t>(bytes.data(), 0), 31337);
    EXPECT_EQ(text_at(bytes.data(), 108, 60), "agentA/objB.3.-1");
    EXPECT_EQ(at<int32_t>(bytes.data(), 176), -1);
    EXPECT_EQ(at<uint32_t>(bytes.data(), 240), 2u);
    EXPECT_EQ(text_at(bytes.data(), 264 + 96, 60), "label");
    int64_t offset = at<int64_t>(bytes.data(), 264 + 96 + 80);  // item 1's value, relative to the item
    EXPECT_EQ(text_at(bytes.data(), 264 + 96 + offset, 32), "first");
    EXPECT_EQ(at<uint32_t>(bytes.data(), 264 + 2 * 96), 5u);

    count = 6;
    memcpy(object->data, &count, 4);
    strcpy(reinterpret_cast<char *>(object->data + 4), "second");
    ASSERT_EQ(log_data(object), 0);
    struct stat again = status_of("agentA/objB.3.-1");
    EXPECT_EQ(again.st_ino, first.st_ino);
    EXPECT_EQ(again.st_size, first.st_size);
    bytes = tavtest::read_file("agentA/objB.3.-1");
    EXPECT_EQ(at<uint32_t>(bytes.data(), 264 + 2 * 96), 6u);
    EXPECT_EQ(text_at(bytes.data(), 264 + 96 + offset, 32), "second");
    EXPECT_EQ(memcmp(bytes.data(), object, bytes.size()), 0);

    // Read back, the copy's items find their values through the relative offsets.
    RegistryObject *copy = get_obj("agentA/objB.3.-1");
    ASSERT_NE(copy, nullptr);
    ASSERT_EQ(get_item_num("label", copy), 1);
    RegistryItem *label = &copy->items[1];
    EXPECT_STREQ(reinterpret_cast<char *>(label) + label->data_offset, "second");
    EXPECT_EQ(reinterpret_cast<unsigned char *>(label) + label->data_offset, copy->data + 4);
    free(copy);

    // An existing longer file is overwritten from its start, not truncated,
    // and its mode is set whatever it was.
    tavtest::write_file("agentA/objB.3.-1", std::string(1000, 'z'), 0600);
    ASSERT_EQ(log_data(object), 0);
    bytes = tavtest::read_file("agentA/objB.3.-1");
    EXPECT_EQ(bytes.size(), 1000u);
    EXPECT_EQ(memcmp(bytes.data(), object, object->total_size), 0);
    EXPECT_EQ(bytes.substr(object->total_size), std::string(1000 - object->total_size, 'z'));
    EXPECT_EQ(status_of("agentA/objB.3.-1").st_mode & 07777, 02640u);
}

// create_obj makes an object's directory the first time it names it; one
// that went away behind the library's back is made again by the next write
// into it, once, and a directory the library never made is not made there.
struct GoneDirectoryCase {
    const char *name;                          // also the directory's
    std::function<void(const char *)> change;  // done to it after its objects were created
    bool written;
};

const GoneDirectoryCase kGoneDirectoryCases[] = {
    {"RemovedIsMadeAgain", [](const char *dir) { ASSERT_EQ(rmdir(dir), 0); }, true},
    {"ReplacedByADanglingLinkIsReported",
     [](const char *dir) {
         ASSERT_EQ(rmdir(dir), 0);
         ASSERT_EQ(symlink("/nowhere", dir), 0);
     },
     false},
    {"ReplacedByAFileIsReported",
     [](const char *dir) {
         ASSERT_EQ(rmdir(dir), 0);
         tavtest::write_file(dir, "x");
     },
     false},
};

void PrintTo(const GoneDirectoryCase &c, std::ostream *os) { *os << c.name; }

class GoneDirectory : public RegistryFiles, public testing::WithParamInterface<GoneDirectoryCase> {};

TEST_P(GoneDirectory, IsMadeOnceAndAgainByTheNextWrite) {
    const std::string dir = GetParam().name;
    RegistryObject *first = make((dir + "/first").c_str());
    EXPECT_TRUE(S_ISDIR(status_of(dir).st_mode));
    EXPECT_EQ(status_of(dir).st_mode & 07777, 0700u);
    GetParam().change(dir.c_str());
    RegistryObject *second = make((dir + "/second").c_str());
    struct stat status;
    EXPECT_TRUE(lstat(dir.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) << "made again by create_obj";

    int result = 0;
    std::string err = tavtest::capture_fd(2, [&] { result = log_data(second); });
    if (GetParam().written) {
        EXPECT_EQ(result, 0);
        EXPECT_EQ(err, "");
        EXPECT_EQ(status_of(dir).st_mode & 07777, 0700u);
        EXPECT_EQ(tavtest::read_file(dir + "/second"),
                  std::string(reinterpret_cast<char *>(second), second->total_size));
        EXPECT_EQ(log_data(first), 0);
    } else {
        EXPECT_EQ(result, -1);
        EXPECT_NE(err.find("log_data: open failed, file = " + dir + "/second: "), std::string::npos) << err;
        EXPECT_EQ(err.find("log_data"), err.rfind("log_data")) << "one message for the two tries";
    }
}

INSTANTIATE_TEST_SUITE_P(RegistryFiles, GoneDirectory, testing::ValuesIn(kGoneDirectoryCases),
                         [](const auto &instance) { return std::string(instance.param.name); });

TEST_F(RegistryFiles, LogDataReportsFilesItCannotOpenOrFinish) {
    // A path whose directory does not exist and that no create_obj named.
    RegistryObject *object = make("agentA/objC");
    strcpy(object->path, "agentZ/objC");
    int result = 0;
    std::string err = tavtest::capture_fd(2, [&] { result = log_data(object); });
    EXPECT_EQ(result, -1);
    EXPECT_NE(err.find("log_data: open failed, file = agentZ/objC: No such file or directory\n"), std::string::npos)
        << err;
    EXPECT_NE(access("agentZ", F_OK), 0);

    // A registry directory mounted read-only: the reason is what an operator needs.
    ASSERT_EQ(mkdir("/tmp/frozen", 0700), 0);
    ASSERT_EQ(mount("tmpfs", "/tmp/frozen", "tmpfs", MS_RDONLY, "size=8k"), 0);
    RegistryObject *frozen = create_obj(nullptr, 1, "/tmp/frozen/objE", 0, 8, 0);
    ASSERT_NE(frozen, nullptr);
    err = tavtest::capture_fd(2, [&] { result = log_data(frozen); });
    EXPECT_EQ(result, -1);
    EXPECT_NE(err.find("log_data: open failed, file = /tmp/frozen/objE: Read-only file system\n"), std::string::npos)
        << err;
    free(frozen);

    // A full disk: the first write stores one page of the record, the rest
    // finds no room. The record must not pass as written.
    ASSERT_EQ(mkdir("/tmp/small", 0700), 0);
    ASSERT_EQ(mount("tmpfs", "/tmp/small", "tmpfs", 0, "size=8k"), 0);
    tavtest::write_file("/tmp/small/filler", std::string(4096, 'f'));
    RegistryObject *big = create_obj(nullptr, 1, "/tmp/small/objD", 0, 6000, 0);
    ASSERT_NE(big, nullptr);
    err = tavtest::capture_fd(2, [&] { result = log_data(big); });
    EXPECT_EQ(result, -1);
    EXPECT_NE(err.find("log_data: write failed, file = /tmp/small/objD: No space left on device\n"), std::string::npos)
        << err;
    EXPECT_LT(status_of("/tmp/small/objD").st_size, big->total_size);
    free(big);

    // Room for the whole record again: it is written.
    ASSERT_EQ(unlink("/tmp/small/filler"), 0);
    big = create_obj(nullptr, 1, "/tmp/small/objD", 0, 6000, 0);
    EXPECT_EQ(log_data(big), 0);
    EXPECT_EQ(status_of("/tmp/small/objD").st_size, big->total_size);
    free(big);
    umount("/tmp/small");
}

TEST_F(RegistryFiles, UpdateAllObjMboxWritesOnlyTheMailboxOfEveryPlainEntry) {
    register_mbox(111);
    RegistryObject *one = make("agentA/one.1");
    RegistryObject *two = make("agentA/two");
    ASSERT_EQ(log_data(one), 0);
    ASSERT_EQ(log_data(two), 0);
    ASSERT_EQ(mkdir("agentA/sub", 0700), 0);
    tavtest::write_file("agentA/.hidden", "hidden contents");
    std::string before = tavtest::read_file("agentA/one.1");

    main_pid = 4321;
    std::string err = tavtest::capture_fd(2, [] { update_all_obj_mbox("agentA"); });
    for (const char *path : {"agentA/one.1", "agentA/two"}) {
        std::string bytes = tavtest::read_file(path);
        EXPECT_EQ(at<int64_t>(bytes.data(), 0), 4321) << path;
        EXPECT_EQ(bytes.size(), 264u + 2 * 96 + 64) << path;
    }
    std::string after = tavtest::read_file("agentA/one.1");
    EXPECT_EQ(after.substr(8), before.substr(8));
    EXPECT_EQ(tavtest::read_file("agentA/.hidden"), "hidden contents");
    EXPECT_NE(err.find("update_all_obj_mbox: open failed, file = agentA/sub\n"), std::string::npos) << err;
    EXPECT_EQ(err.find("failed", err.find("failed") + 1), std::string::npos) << "one failure only: " << err;

    err = tavtest::capture_fd(2, [] { update_all_obj_mbox("agentA/missing"); });
    EXPECT_NE(err.find("update_all_obj_mbox: opendir agentA/missing failed.\n"), std::string::npos) << err;
}

// What another user (or a stray process) may leave where a registry file goes.
// Root's own file lies on the same file system, so that it can be linked to.
const std::string kSecret = "/var/tmp/secret";
const std::string kSecretText = "root's data";

struct Plant {
    const char *name;
    std::function<void(const std::string &path)> make;
};

const Plant kPlants[] = {
    {"SymlinkToRootsFile", [](const std::string &path) { ASSERT_EQ(symlink(kSecret.c_str(), path.c_str()), 0); }},
    {"SymlinkToNoFile", [](const std::string &path) { ASSERT_EQ(symlink("/var/tmp/made", path.c_str()), 0); }},
    {"HardLinkToRootsFile", [](const std::string &path) { ASSERT_EQ(link(kSecret.c_str(), path.c_str()), 0); }},
    {"Fifo", [](const std::string &path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); }},
    {"AnotherUsersFile",
     [](const std::string &path) {
         tavtest::write_file(path, std::string(600, 'o'), 0644);
         ASSERT_EQ(chown(path.c_str(), tavtest::kIntruderUid, tavtest::kIntruderGid), 0);
     }},
};

void expect_secret_untouched() {
    EXPECT_EQ(tavtest::read_file(kSecret), kSecretText);
    EXPECT_EQ(status_of(kSecret).st_mode & 07777, 0600u);
    EXPECT_FALSE(tavtest::exists("/var/tmp/made"));
}

// log_data refuses, with its open failure, every name that is not the agent's
// own plain file; nothing is written through it, and a pipe does not hang it.
TEST_F(RegistryFiles, LogDataRefusesWhatIsNotItsOwnPlainFile) {
    for (const Plant &plant : kPlants) {
        SCOPED_TRACE(plant.name);
        tavtest::write_file(kSecret, kSecretText, 0600);
        RegistryObject *object = make("agentA/planted");
        plant.make("agentA/planted");
        struct stat before {};
        ASSERT_EQ(lstat("agentA/planted", &before), 0);
        int result = 0;
        std::string err = tavtest::capture_fd(2, [&] { result = log_data(object); });
        EXPECT_EQ(result, -1);
        EXPECT_NE(err.find("log_data: open failed, file = agentA/planted: "), std::string::npos) << err;
        expect_secret_untouched();
        struct stat after {};
        ASSERT_EQ(lstat("agentA/planted", &after), 0);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_size, before.st_size);
        delete_obj(&obj_Q, object, 0);
        unlink(kSecret.c_str());
    }
}

// The mailbox rewrite treats every entry alike: only the agent's own plain
// files get the mailbox, every other one is an open failure.
TEST_F(RegistryFiles, UpdateAllObjMboxWritesOnlyTheAgentsOwnPlainFiles) {
    tavtest::write_file(kSecret, kSecretText, 0600);
    RegistryObject *own = make("agentA/own");
    ASSERT_EQ(log_data(own), 0);
    for (const Plant &plant : kPlants) plant.make(std::string("agentA/") + plant.name);

    main_pid = 2468;
    std::string err = tavtest::capture_fd(2, [] { update_all_obj_mbox("agentA"); });
    EXPECT_EQ(at<int64_t>(tavtest::read_file("agentA/own").data(), 0), 2468);
    for (const Plant &plant : kPlants)
        EXPECT_NE(err.find(std::string("update_all_obj_mbox: open failed, file = agentA/") + plant.name + "\n"),
                  std::string::npos)
            << err;
    expect_secret_untouched();
    EXPECT_EQ(tavtest::read_file("agentA/AnotherUsersFile"), std::string(600, 'o'));
}

// A table of files in a directory, and the next-instance answers over it.
struct NextCase {
    std::vector<std::string> files;
    std::vector<int32_t> index;  // the current index; its size is the count
    std::vector<int32_t> next;   // empty: no next instance
};

// Returns once the coarse clock, which stamps directory changes, has moved
// well past dir's last change: a listing read from then on is one that
// get_next_index may keep.
void wait_for_the_clock_to_pass(const std::string &dir) {
    struct stat status = status_of(dir);
    constexpr int64_t kPast = 5000000;  // ns: beyond one tick
    for (;;) {
        timespec now;
        clock_gettime(CLOCK_REALTIME_COARSE, &now);
        int64_t gap = (now.tv_sec - status.st_ctim.tv_sec) * 1000000000 + (now.tv_nsec - status.st_ctim.tv_nsec);
        if (gap >= kPast) return;
        timespec pause = {0, 200000};
        nanosleep(&pause, nullptr);
    }
}

std::vector<int32_t> next_after(const std::string &name, const std::vector<int32_t> &current, int *count) {
    std::vector<int32_t> index = current;
    index.resize(5, 0);
    *count = static_cast<int>(current.size());
    int32_t *found = get_next_index(name.c_str(), index.data(), count);
    if (found == nullptr) return {};
    return std::vector<int32_t>(found, found + *count);
}

// Asks three times: on a listing read at once, on one read after the clock
// has passed the directory's last change, and on the listing kept from then
// (read by a scan for the first row before the question).
void expect_next(const std::string &dir, const std::string &name, const NextCase &c) {
    tavtest::run({"/bin/rm", "-rf", dir});
    create_dir(dir.c_str(), 1);
    std::string label = name + " after";
    for (const std::string &file : c.files) {
        tavtest::write_file(dir + "/" + file, "x");
        label += " " + file;
    }
    for (int32_t v : c.index) label += " ." + std::to_string(v);
    for (std::string listing : {"fresh", "read later", "kept"}) {
        int count = 0;
        if (listing == "read later") wait_for_the_clock_to_pass(dir);
        if (listing == "kept") next_after(name, {}, &count);
        std::vector<int32_t> found = next_after(name, c.index, &count);
        EXPECT_EQ(found, c.next) << label << " (" << listing << " listing)";
        if (!c.next.empty()) {
            EXPECT_EQ(count, static_cast<int>(c.next.size())) << label;
        }
    }
}

TEST_F(RegistryFiles, NextIndexBySuccessorOrScan) {
    std::vector<std::string> table = {"objB.1", "objB.7", "objB.10"};
    std::string six = "objB.1.2.3.4.5.6";
    NextCase cases[] = {
        {table, {1}, {7}},
        {table, {7}, {10}},
        {table, {10}, {}},
        {table, {}, {1}},
        {{"objB.3", "objB.4"}, {3}, {4}},
        {{"objB.1.2", "objB.3"}, {1}, {1, 2}},
        {{"objB.1.2", "objB.2"}, {1}, {2}},          // the successor exists: no scan
        {{"objB.1.4", "objB.1.5"}, {1, 4}, {1, 5}},  // successor of the last component
        {{"objB.1.4", "objB.2.0"}, {1, 4}, {2, 0}},
        {{"objB", "objB.-1", "objBB.1", "objB.x"}, {}, {}},
        {{"objB.-1", "objB.-3", "objB.0"}, {}, {0}},
        {{"objB.-3", "objB.-1"}, {-3}, {-1}},  // no objB.-2: the scan finds -1
        {{six, "objB.2"}, {0}, {2}},           // six components do not fit: skipped
        {{six}, {}, {}},
        {{"objB.1.2.3.4.5"}, {1}, {1, 2, 3, 4, 5}},
        {{"objB.1.2.3.4.5", "objB.1.2.3.4.6"}, {1, 2, 3, 4, 5}, {1, 2, 3, 4, 6}},
        {{"objB.4..5"}, {}, {4, 5}},
        {{"objB.04", "objB.7"}, {3}, {4}},   // objB.4 is no file, but 04 is the index 4
        {{"objB.1000"}, {-2147483000}, {}},  // intcmp's difference wraps: 1000 is not above
        {{"objB.1000", "objB.-2147483001"}, {-2147483000}, {}},
        {{"objB.5", "objB.268435455", "objB.268435456"}, {5}, {}},         // nothing at or above the filler
        {{"objB.268435454", "objB.268435455"}, {268435454}, {268435455}},  // but the successor is taken
    };
    for (const NextCase &c : cases) expect_next(REGISTRY_DIR "/agentA", "agentA/objB", c);
    // A name whose own last component has an index: entries of the base objB.
    expect_next(REGISTRY_DIR "/agentA", "agentA/objB.1", {{"objB.1.5", "objB.1.7"}, {4}, {5}});
    expect_next(REGISTRY_DIR "/agentA", "agentA/objB.1", {{"objB.1.5", "objB.1.7"}, {5}, {}});
    // After a base name ending in '.', the index suffix is not where the
    // successor's name puts it: objB..2 is no instance of objB. in a scan
    // (objB..2.3 is its instance 3), but the successor's path exists.
    expect_next(REGISTRY_DIR "/agentA", "agentA/objB.", {{"objB..2", "objB..7.9"}, {1}, {2}});
    expect_next(REGISTRY_DIR "/agentA", "agentA/objB.", {{"objB..2.3", "objB.5"}, {2, 2}, {2, 3}});
}

// Every row of the table objB in dir, walked from the start as an agent walks it.
std::vector<int32_t> walk_rows(const std::string &dir) {
    std::vector<int32_t> rows, index;
    int count = 0;
    while (!(index = next_after(dir + "/objB", index, &count)).empty()) {
        if (index.size() != 1 || rows.size() > 100) {
            ADD_FAILURE() << "not a row of one component, or no end";
            break;
        }
        rows.push_back(index[0]);
    }
    return rows;
}

// Runs change in a child process, to its end.
void in_another_process(const std::function<void()> &change) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        change();
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// The listing get_next_index keeps for a directory never answers for a
// changed directory: a change by this process or another, made in the same
// tick as the call before it or long after, shows at the next call. On a
// ramfs the stamps come from the coarse clock alone, so that a change in the
// tick of the last reading leaves the directory's times as they were.
TEST_F(RegistryFiles, NextIndexSeesEveryChangeOfTheDirectoryAtTheNextCall) {
    ASSERT_EQ(mkdir("coarse", 0700), 0);
    ASSERT_EQ(mount("ramfs", "coarse", "ramfs", 0, nullptr), 0);
    for (std::string dir : {REGISTRY_DIR "/agentA", REGISTRY_DIR "/coarse/agentA"}) {
        auto file = [&](int32_t row) { return dir + "/objB." + std::to_string(row); };
        struct Change {
            const char *what;
            std::function<void()> make;
            std::vector<int32_t> rows_after;
        } changes[] = {
            {"a row next to one", [&] { tavtest::write_file(file(4), "x"); }, {0, 3, 4, 6, 9, 12, 15, 18, 21, 24, 27}},
            {"a row in a gap",
             [&] { tavtest::write_file(file(13), "x"); },
             {0, 3, 4, 6, 9, 12, 13, 15, 18, 21, 24, 27}},
            {"the first row removed", [&] { unlink(file(0).c_str()); }, {3, 4, 6, 9, 12, 13, 15, 18, 21, 24, 27}},
            {"a row next to one removed", [&] { unlink(file(4).c_str()); }, {3, 6, 9, 12, 13, 15, 18, 21, 24, 27}},
            {"the last row renamed",
             [&] { rename(file(27).c_str(), file(28).c_str()); },
             {3, 6, 9, 12, 13, 15, 18, 21, 24, 28}},
            {"a row of another object",
             [&] { tavtest::write_file(dir + "/objC.5", "x"); },
             {3, 6, 9, 12, 13, 15, 18, 21, 24, 28}},
            {"a row before the first",
             [&] { tavtest::write_file(file(1), "x"); },
             {1, 3, 6, 9, 12, 13, 15, 18, 21, 24, 28}},
            {"the directory replaced",
             [&] {
                 rename(dir.c_str(), (dir + ".old").c_str());
                 mkdir(dir.c_str(), 0700);
                 for (int32_t row : {2, 5, 28}) tavtest::write_file(file(row), "x");
             },
             {2, 5, 28}},
        };
        // Each change four times: by this process and by another, made just
        // after the last call and after the clock has passed the last change.
        for (int round = 0; round < 4; ++round) {
            bool here = round % 2 == 0, later = round >= 2;
            tavtest::run({"/bin/rm", "-rf", dir, dir + ".old"});
            create_dir(dir.c_str(), 1);
            for (int32_t row = 0; row < 30; row += 3) tavtest::write_file(file(row), "x");
            for (const Change &change : changes) {
                if (later) wait_for_the_clock_to_pass(dir);
                walk_rows(dir);  // the listing the change must not hide behind
                if (here)
                    change.make();
                else
                    in_another_process(change.make);
                EXPECT_EQ(walk_rows(dir), change.rows_after)
                    << dir << ": " << change.what << (here ? ", by this process" : ", by another")
                    << (later ? ", later" : ", at once");
            }
        }
    }
    tavtest::run({"/bin/rm", "-rf", REGISTRY_DIR "/coarse/agentA", REGISTRY_DIR "/coarse/agentA.old"});
    EXPECT_EQ(umount("coarse"), 0);
}

TEST_F(RegistryFiles, NextIndexFillsTheResultAndRefusesLongIndexes) {
    create_dir("agentA", 1);
    for (const char *file : {"objB.3", "objB.4", "objB.1.2.3.4.5.6"})
        tavtest::write_file(std::string("agentA/") + file, "x");
    int32_t index[5] = {3};
    int count = 1;
    int32_t *found = get_next_index("agentA/objB", index, &count);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(std::vector<int32_t>(found, found + 5),
              (std::vector<int32_t>{4, 268435455, 268435455, 268435455, 268435455}));
    EXPECT_EQ(count, 1);
    EXPECT_EQ(get_next_index("agentA/objB", index, &count), found);  // one result array

    int32_t six[6] = {1, 2, 3, 4, 5, 5};
    count = 6;
    EXPECT_EQ(get_next_index("agentA/objB", six, &count), nullptr);
    count = -1;
    EXPECT_EQ(get_next_index("agentA/objB", index, &count), nullptr);
    count = 0;
    EXPECT_EQ(get_next_index("agentA/missing-dir/objB", index, &count), nullptr);
}

TEST_F(RegistryFiles, NextIndexWithLongAndDottedNames) {
    // Absolute names of any length, base names with dots, and a base name
    // sharing its first 59 characters with a longer one.
    tavtest::TempDir tmp;
    std::string deep = tmp.path();
    for (int i = 0; i < 3; ++i) deep += "/" + std::string(200, static_cast<char>('a' + i));
    NextCase dotted = {{"ab.cd.1", "ab.2", "ab.cd.e.3"}, {}, {1}};
    expect_next(deep, deep + "/ab.cd", dotted);
    expect_next(deep, deep + "/ab.cd", {{"ab.cd.1", "ab.cd.2"}, {1}, {2}});
    std::string base59(59, 'x');
    expect_next(deep, deep + "/" + base59, {{std::string(70, 'x') + ".3", base59 + ".5"}, {}, {5}});
    expect_next(deep, deep + "/" + base59, {{std::string(70, 'x') + ".3"}, {}, {}});
}

}  // namespace
