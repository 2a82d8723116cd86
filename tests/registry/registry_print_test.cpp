// The print functions: their texts, one agent-log call per piece.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "tavcommon.h"
#include "test_support.h"

namespace {

// What the log calls of fn wrote to standard error, with the time stamp and
// the prefix "T: " of each call taken out; every call must carry them.
std::string printed(const std::function<void()> &fn) {
    strcpy(agentlog_prefix, "T: ");
    std::string raw = tavtest::capture_fd(2, fn);
    static const std::regex stamp("[A-Z][a-z]{2} [ 0-9][0-9] [0-9]{2}:[0-9]{2}:[0-9]{2} T: ");
    std::string text = std::regex_replace(raw, stamp, "|");
    EXPECT_TRUE(text.empty() || text[0] == '|') << raw;
    return text;
}

struct Object {
    // One object with room for a value of every kind; a path without '/'
    // makes no directory.
    RegistryObject *record = create_obj(nullptr, 1, "objB", 0, 64, 1);
    RegistryItem *item = record->items;
    Object() { strcpy(record->path, "top/agentA/objB"); }
    ~Object() { free(record); }
    void set(int type, int state, int access, const void *value, int size) {
        memcpy(record->data, value, static_cast<size_t>(size));
        init_info(1, item, "speed", size, type, access, state, record->data, nullptr);
    }
};

TEST(RegistryPrint, InfoAndDataByType) {
    uint32_t hundred = 100;
    int32_t minus_five = -5;
    unsigned char raw[] = {0x0A, 0xFF, 0x00};
    struct Case {
        int type, state, access;
        const void *value;
        int size;
        const char *expected;
    } cases[] = {
        {0, 1, 2, &hundred, 4, "|\"               speed\"  UNSIGNED ENABLED    RD: |100\n"},
        {1, 0, 0, &minus_five, 4, "|\"               speed\"    SIGNED DISABLED RD/WR: |-5\n"},
        {2, 1, 1, "hello", 6, "|\"               speed\"    STRING ENABLED    WR: |\n|hello\n"},
        {3, 1, 2, raw, 3, "|\"               speed\"       RAW ENABLED    RD: |\n|A |FF |0 |\n"},
        {3, 1, 2, raw, 0, "|\"               speed\"       RAW ENABLED    RD: |\n|\n"},
        {4, 1, 2, "1.3.6.1", 8, "|\"               speed\"       OID ENABLED    RD: |\n|1.3.6.1\n"},
        // Codes without a text print their number; an unknown type prints as signed.
        {9, 7, 200, &minus_five, 4, "|\"               speed\"         9       7   200: |-5\n"},
        // A text filling its whole room is not read past it.
        {2, 1, 2, "abcdefgh", 3, "|\"               speed\"    STRING ENABLED    RD: |\n|abc\n"},
    };
    for (const Case &c : cases) {
        Object object;
        object.set(c.type, c.state, c.access, c.value, c.size);
        EXPECT_EQ(printed([&] { EXPECT_EQ(print_info(stderr, object.item), 0); }), c.expected) << c.expected;
    }
}

TEST(RegistryPrint, ObjectWithAndWithoutItems) {
    Object object;
    uint32_t seven = 7;
    object.set(0, 1, 2, &seven, 4);
    EXPECT_EQ(printed([&] { EXPECT_EQ(print_obj(stderr, object.record, 0x100), 0); }),
              "|\n*** objB - top/agentA/objB\n");
    EXPECT_EQ(printed([&] { print_obj(stderr, object.record, 1); }),
              "|\n*** objB - top/agentA/objB\n|\"               speed\"  UNSIGNED ENABLED    RD: |7\n");
    EXPECT_EQ(printed([&] { print_data(stderr, object.record->data, object.item); }), "|7\n");
}

// A record read back from a file may hold any data offset: the printer reads
// a value only when the bytes its item reserves lie inside the data area, and
// prints any other as empty (tests/tools/registry_readers_test.cpp gives the
// same records to tavpeer's readers).
TEST(RegistryPrint, ObjectReadBackWithValuesOutsideTheRecord) {
    RegistryObject *record = create_obj(nullptr, 1, "objB", 0, 8, 6);
    ASSERT_NE(record, nullptr);
    const unsigned char data[8] = {7, 0, 0, 0, 'a', 'b', 0xC1, 0xD2};
    memcpy(record->data, data, sizeof data);
    const int64_t far = int64_t{1} << 40;
    const int64_t to_end = static_cast<int64_t>(record->total_size);  // from the record's start
    struct Case {
        const char *name;
        int type, size;
        int64_t from_start;  // where the value lies, from the record's start
    } cases[] = {
        {"inside", REG_TYPE_UNSIGNED, 4, to_end - 8},
        {"far", REG_TYPE_UNSIGNED, 4, far},
        // Inside the record, but in its header: not a value.
        {"in-header", REG_TYPE_STRING, 16, offsetof(RegistryObject, name)},
        {"signed-at-end", REG_TYPE_SIGNED, 4, to_end - 2},
        // Reaching exactly to the end: a text cut with its reservation.
        {"text-to-end", REG_TYPE_OID, 4, to_end - 4},
        {"raw-past-end", REG_TYPE_RAW, 8, to_end - 2},
    };
    for (int i = 0; i < 6; ++i) {
        RegistryItem *item = &record->items[i];
        init_info(i, item, cases[i].name, cases[i].size, cases[i].type, REG_ACCESS_RD, REG_STATE_ENABLED, record->data,
                  nullptr);
        int64_t item_at = reinterpret_cast<char *>(item) - reinterpret_cast<char *>(record);
        item->data_offset = cases[i].from_start - item_at;
    }
    tavtest::TempDir dir;
    tavtest::write_file(dir / "objB", std::string(reinterpret_cast<const char *>(record), record->total_size));
    free(record);

    RegistryObject *read = get_obj((dir / "objB").c_str());
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(printed([&] { EXPECT_EQ(print_obj(stderr, read, 1), 0); }),
              "|\n*** objB - objB\n"
              "|\"              inside\"  UNSIGNED ENABLED    RD: |7\n"
              "|\"                 far\"  UNSIGNED ENABLED    RD: |\n"
              "|\"           in-header\"    STRING ENABLED    RD: |\n|\n"
              "|\"       signed-at-end\"    SIGNED ENABLED    RD: |\n"
              "|\"         text-to-end\"       OID ENABLED    RD: |\n|ab\xC1\xD2\n"
              "|\"        raw-past-end\"       RAW ENABLED    RD: |\n|\n");
    free(read);
}

}  // namespace
