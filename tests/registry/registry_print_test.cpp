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

}  // namespace
