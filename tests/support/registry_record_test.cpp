// The records that tavtest::RegistryRecord builds are the bytes that log_data
// writes for the same object made by create_obj and init_info, to the last
// byte: header, item records (handlers and data offsets included), data area
// and the writer's own addresses.
#include "registry_record.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tavcommon.h"
#include "test_support.h"

namespace {

int handler(int, RegistryObject *, RegistryItem *, void *, uint32_t) { return 0; }

// The offset of the first byte where a and b differ, or npos.
std::size_t first_difference(const std::string &a, const std::string &b) {
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        if (a[i] != b[i]) return i;
    return a.size() == b.size() ? std::string::npos : std::min(a.size(), b.size());
}

TEST(RegistryRecord, IsWhatLogDataWrites) {
    tavtest::TempDir dir;
    const std::string agent = dir / "agentA";
    std::vector<tavtest::RegistryRecord> records = {
        tavtest::every_item_type(agent + "/objB.3.-1").mailbox(4242).id(9).index({3, -1}).handler("where", handler),
        tavtest::RegistryRecord(agent + "/objA").mailbox(-1).id(3),
        // A name cut to its field, a value cut to its room, room to spare.
        tavtest::RegistryRecord(agent + "/roomy.7")
            .mailbox(1)
            .id(5)
            .index({7})
            .item({.name = std::string(70, 'n'), .type = REG_TYPE_STRING, .size = 8, .value = "cut at eight"})
            .item({.name = "after", .type = REG_TYPE_SIGNED, .value = tavtest::i32_value(-1)})
            .data_size(64),
    };
    for (tavtest::RegistryRecord &record : records) {
        SCOPED_TRACE(record.path());
        RegistryObject *object = record.create(nullptr);
        ASSERT_NE(object, nullptr);
        ASSERT_EQ(log_data(object), 0);
        const std::string written = tavtest::read_file(record.path());
        const std::string built = record.written_at(object).bytes();
        EXPECT_EQ(written.size(), built.size());
        EXPECT_EQ(first_difference(written, built), std::string::npos);
        free(object);
    }
}

}  // namespace
