// Registry files as the peer sees them: bytes, mode and length of the files
// log_data writes, the mailbox update, and the next-instance search over a
// real directory tree.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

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

TEST_F(RegistryFiles, LogDataReportsFilesItCannotOpenOrFinish) {
    RegistryObject *object = make("agentA/objC");
    ASSERT_EQ(rmdir("agentA"), 0);
    int result = 0;
    std::string err = tavtest::capture_fd(2, [&] { result = log_data(object); });
    EXPECT_EQ(result, -1);
    EXPECT_NE(err.find("log_data: open failed, file = agentA/objC\n"), std::string::npos) << err;

    // A full disk: the first write stores one page of the record, the rest
    // finds no room. The record must not pass as written.
    ASSERT_EQ(mkdir("/tmp/small", 0700), 0);
    ASSERT_EQ(mount("tmpfs", "/tmp/small", "tmpfs", 0, "size=8k"), 0);
    tavtest::write_file("/tmp/small/filler", std::string(4096, 'f'));
    RegistryObject *big = create_obj(nullptr, 1, "/tmp/small/objD", 0, 6000, 0);
    ASSERT_NE(big, nullptr);
    err = tavtest::capture_fd(2, [&] { result = log_data(big); });
    EXPECT_EQ(result, -1);
    EXPECT_NE(err.find("log_data: write failed, file = /tmp/small/objD\n"), std::string::npos) << err;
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

// A table of files in a directory, and the next-instance answers over it.
struct NextCase {
    std::vector<std::string> files;
    std::vector<int32_t> index;  // the current index; its size is the count
    std::vector<int32_t> next;   // empty: no next instance
};

void expect_next(const std::string &dir, const std::string &name, const NextCase &c) {
    tavtest::run({"/bin/rm", "-rf", dir});
    create_dir(dir.c_str(), 1);
    std::string label = name + " after";
    for (const std::string &file : c.files) {
        tavtest::write_file(dir + "/" + file, "x");
        label += " " + file;
    }
    for (int32_t v : c.index) label += " ." + std::to_string(v);
    std::vector<int32_t> index = c.index;
    index.resize(5, 0);
    int count = static_cast<int>(c.index.size());
    int32_t *found = get_next_index(name.c_str(), index.data(), &count);
    if (c.next.empty()) {
        EXPECT_EQ(found, nullptr) << label;
        return;
    }
    ASSERT_NE(found, nullptr) << label;
    EXPECT_EQ(count, static_cast<int>(c.next.size())) << label;
    EXPECT_EQ(std::vector<int32_t>(found, found + c.next.size()), c.next) << label;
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
    };
    for (const NextCase &c : cases) expect_next(REGISTRY_DIR "/agentA", "agentA/objB", c);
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
