// get_obj: reading registry files back, including corrupt and hostile ones and
// files that a writer rewrites while they are read.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "registry_record.h"
#include "registry_test_util.h"
#include "tavcommon.h"
#include "test_support.h"

using regtest::at;

namespace {

// The bytes of a consistent record with the given shape, as a writer whose
// object lay elsewhere wrote it; every data byte is fill.
std::string record(uint32_t items, uint32_t data_size, unsigned char fill) {
    tavtest::RegistryRecord record("agentA/objB.1");
    record.mailbox(777).id(items).written_at(reinterpret_cast<const void *>(0x10000));
    for (uint32_t i = 0; i < items; ++i) record.item({.name = std::string(1, static_cast<char>('a' + i))});
    return record.data(std::string(data_size, static_cast<char>(fill))).bytes();
}

std::string with_sizes(std::string bytes, uint32_t total, uint32_t items, uint32_t data_size) {
    memcpy(bytes.data() + 236, &total, 4);
    memcpy(bytes.data() + 240, &items, 4);
    memcpy(bytes.data() + 244, &data_size, 4);
    return bytes;
}

std::string patched(std::string bytes, size_t offset, const std::string &patch) {
    bytes.replace(offset, patch.size(), patch);
    return bytes;
}

// Counts the opens of path during fn.
int opens_during(const std::string &path, const std::function<void()> &fn) {
    int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    EXPECT_GE(watch, 0);
    EXPECT_GE(inotify_add_watch(watch, path.c_str(), IN_OPEN | IN_CLOSE_NOWRITE), 0);
    fn();
    int opens = 0;
    alignas(struct inotify_event) char buffer[16384];
    ssize_t n;
    while ((n = read(watch, buffer, sizeof buffer)) > 0) {
        for (char *p = buffer; p < buffer + n;) {
            auto *event = reinterpret_cast<struct inotify_event *>(p);
            if (event->mask & IN_OPEN) ++opens;
            p += sizeof *event + event->len;
        }
    }
    close(watch);
    return opens;
}

// Checks that a block handed out is a whole record of one of the shapes written.
void expect_whole_record(const RegistryObject *object) {
    uint32_t items = object->item_count;
    ASSERT_TRUE(items == 2 || items == 6) << items;
    uint32_t data_size = items == 2 ? 40 : 900;
    ASSERT_EQ(object->total_size, 264 + 96 * items + data_size);
    ASSERT_EQ(object->data_size, data_size);
    auto *base = reinterpret_cast<const unsigned char *>(object);
    ASSERT_EQ(reinterpret_cast<const unsigned char *>(object->items), base + 264);
    ASSERT_EQ(object->data, base + 264 + 96 * items);
    unsigned char fill = items == 2 ? 0x5A : 0xA5;
    for (uint32_t i = 0; i < data_size; ++i) ASSERT_EQ(object->data[i], fill);
}

class GetObj : public ::testing::Test {
protected:
    tavtest::TempDir dir;
    std::string path = dir / "objB.1";
};

TEST_F(GetObj, ReadsTheRecordAndSetsItsOwnAddresses) {
    std::string bytes = record(2, 40, 0x5A);
    tavtest::write_file(path, bytes + "trailing bytes of an older, longer record");
    RegistryObject *object = nullptr;
    EXPECT_EQ(opens_during(path, [&] { object = get_obj(path.c_str()); }), 1);
    ASSERT_NE(object, nullptr);
    expect_whole_record(object);
    EXPECT_EQ(object->mailbox, 777);
    EXPECT_STREQ(object->items[1].name, "b");
    EXPECT_EQ(memcmp(object, bytes.data(), 248), 0);
    EXPECT_EQ(memcmp(reinterpret_cast<char *>(object) + 264, bytes.data() + 264, bytes.size() - 264), 0);
    free(object);

    EXPECT_EQ(get_obj((dir / "missing").c_str()), nullptr);
    EXPECT_EQ(get_obj(nullptr), nullptr);
}

TEST_F(GetObj, InvalidRecordsGiveNullAfterTwentyOneTries) {
    std::string good = record(2, 40, 0x5A);
    struct Case {
        const char *what;
        std::string bytes;
    } cases[] = {
        {"100 bytes", std::string(100, 'x')},
        {"header only, total says more", good.substr(0, 264)},
        {"total below the items", with_sizes(good, 264 + 96, 2, 0)},
        {"total below items and data", with_sizes(good, 264 + 192 + 39, 2, 40)},
        {"total beyond the file", with_sizes(good, 264 + 192 + 41, 2, 41)},
        {"hostile total", with_sizes(good, UINT32_MAX, 2, 40)},
        {"item count wrapping 32 bits", with_sizes(good, 296, 0x02AAAAABu, 0)},
        {"data size wrapping 32 bits", with_sizes(good, 296, 0, UINT32_MAX - 200)},
        {"total of zero", with_sizes(good, 0, 0, 0)},
        // Records the library never writes: a total above its parts, an index
        // longer than its field, texts without their zero, an empty name.
        {"total above items and data", with_sizes(good + std::string(8, '\0'), 264 + 192 + 48, 2, 40)},
        {"index count 16", patched(good, 232, std::string("\x10\0\0\0", 4))},
        {"name without its zero", patched(good, 108, std::string(60, 'n'))},
        {"empty name", patched(good, 108, std::string(60, '\0'))},
        {"path without its zero", patched(good, 8, std::string(100, 'p'))},
    };
    for (const Case &c : cases) {
        tavtest::write_file(path, c.bytes);
        RegistryObject *object = reinterpret_cast<RegistryObject *>(1);
        EXPECT_EQ(opens_during(path, [&] { object = get_obj(path.c_str()); }), 21) << c.what;
        EXPECT_EQ(object, nullptr) << c.what;
    }
}

// What is no regular file is given up at once: a FIFO without a writer would
// otherwise hold the reader in its open for ever.
TEST_F(GetObj, NoRegularFileGivesNullAtOnce) {
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    EXPECT_EQ(opens_during(path, [&] { EXPECT_EQ(get_obj(path.c_str()), nullptr); }), 1);
    EXPECT_EQ(get_obj(dir.path().c_str()), nullptr);
}

TEST_F(GetObj, RacingAWriterGivesOnlyWholeRecords) {
    std::string small = record(2, 40, 0x5A), large = record(6, 900, 0xA5);
    tavtest::write_file(path, small);
    pid_t writer = fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
        // Recreates the file with records of two shapes, each in two writes,
        // so that readers see empty, partial, short and whole files.
        for (unsigned round = 0;; ++round) {
            const std::string &bytes = round % 2 ? large : small;
            int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0640);
            if (fd < 0) _exit(1);
            if (write(fd, bytes.data(), 100) != 100) _exit(1);
            if (write(fd, bytes.data() + 100, bytes.size() - 100) != static_cast<ssize_t>(bytes.size() - 100)) _exit(1);
            close(fd);
        }
    }
    int whole = 0;
    for (int i = 0; i < 3000; ++i) {
        RegistryObject *object = get_obj(path.c_str());
        if (object == nullptr) continue;
        ++whole;
        expect_whole_record(object);
        free(object);
        if (HasFatalFailure()) break;
    }
    kill(writer, SIGKILL);
    int status = 0;
    waitpid(writer, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status)) << "the writer failed";
    EXPECT_GT(whole, 0);
    std::cout << whole << " of 3000 reads gave a record\n";
}

}  // namespace
