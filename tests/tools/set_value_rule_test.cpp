// One rule for a SET's value, seen from its three places: what `tavpeer set`
// encodes and sends, what the AgentX table hands the agent for a manager's
// SET, and what the library's SET handling takes into an item without a
// handler. For every item type and a range of sizes the three give the same
// verdict, the two peers hand the agent the same bytes, and what the library
// takes is what lies in the item afterwards.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "agent/set_request.h"
#include "registry_record.h"
#include "registry_view.h"
#include "set_message.h"
#include "set_value_rule_agentx.h"
#include "tavcommon.h"
#include "test_support.h"

namespace {

struct ItemShape {
    const char *name;
    uint8_t type;
    uint16_t size;
};

constexpr ItemShape kItems[] = {
    {"u4", REG_TYPE_UNSIGNED, 4}, {"u8", REG_TYPE_UNSIGNED, 8},     {"u2", REG_TYPE_UNSIGNED, 2},
    {"i4", REG_TYPE_SIGNED, 4},   {"i3", REG_TYPE_SIGNED, 3},       {"s1", REG_TYPE_STRING, 1},
    {"s6", REG_TYPE_STRING, 6},   {"s1800", REG_TYPE_STRING, 1800}, {"r1", REG_TYPE_RAW, 1},
    {"r4", REG_TYPE_RAW, 4},      {"r1800", REG_TYPE_RAW, 1800},    {"o6", REG_TYPE_OID, 6},
    {"o32", REG_TYPE_OID, 32},
};

struct Case {
    std::string item, text;  // tavpeer set's ITEM and VALUE
    setrule::ManagerValue value;
    bool taken;
};

setrule::ManagerValue number(char type, long n) { return {type, n, {}, {}}; }
setrule::ManagerValue octets(char type, const std::string &bytes) { return {type, 0, bytes, {}}; }
setrule::ManagerValue dotted(std::vector<uint32_t> oid) { return {'o', 0, {}, std::move(oid)}; }

// n bytes 0xab, as tavpeer set and a manager give them.
std::string hex_bytes(std::size_t n) {
    std::string text;
    for (std::size_t i = 0; i < n; ++i) text += i == 0 ? "ab" : ":ab";
    return text;
}

TEST(SetValueRule, TavpeerSetTheAgentxTableAndTheLibraryGiveOneVerdict) {
    const std::string kLongest(1747, 'x');  // with its zero, the longest value a MAIL_SET carries
    const std::vector<Case> cases = {
        {"u4", "7", number('u', 7), true},
        {"u8", "7", number('u', 7), true},
        {"u2", "7", number('u', 7), false},  // a number takes four bytes
        {"i4", "-7", number('i', -7), true},
        {"i3", "-7", number('i', -7), false},
        {"s1", "", octets('s', ""), true},
        {"s1", "a", octets('s', "a"), false},  // no room for the zero
        {"s6", "hello", octets('s', "hello"), true},
        {"s6", "hello!", octets('s', "hello!"), false},
        {"s1800", kLongest, octets('s', kLongest), true},
        {"s1800", kLongest + "x", octets('s', kLongest + "x"), false},  // fits the item, not the mail
        {"r1", "", octets('x', ""), true},
        {"r1", "01", octets('x', "\x01"), true},
        {"r1", "01:02", octets('x', "\x01\x02"), false},
        {"r4", "a1:b2", octets('x', "\xa1\xb2"), true},  // shorter than the item: over its first bytes
        {"r4", "a1:b2:c3:d4", octets('x', "\xa1\xb2\xc3\xd4"), true},
        {"r4", "a1:b2:c3:d4:e5", octets('x', "\xa1\xb2\xc3\xd4\xe5"), false},
        {"r1800", hex_bytes(1748), octets('x', std::string(1748, '\xab')), true},
        {"r1800", hex_bytes(1749), octets('x', std::string(1749, '\xab')), false},
        {"o6", "1.3.6", dotted({1, 3, 6}), true},
        {"o6", "1.3.61", dotted({1, 3, 61}), false},
        {"o32", "1.3.6.1.4.1.9047", dotted({1, 3, 6, 1, 4, 1, 9047}), true},
    };

    // The library's own object, and its registry file, which both peers read.
    tavtest::TempDir dir;
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    // An OID item's instance is the one its value names: it starts with one.
    tavtest::RegistryRecord record("rule/items");
    record.id(1);
    for (const ItemShape &shape : kItems)
        record.item({.name = shape.name,
                     .type = shape.type,
                     .size = shape.size,
                     .value = shape.type == REG_TYPE_OID ? "1.3" : ""});
    RegistryObject *object = record.create(&obj_Q);
    ASSERT_NE(object, nullptr);
    ASSERT_EQ(log_data(object), 0);
    const std::string path = dir / "rule/items";

    for (const Case &c : cases) {
        SCOPED_TRACE(c.item + " " + c.text.substr(0, 40));
        tavpeer::ObjectResult loaded = tavpeer::load_object_file(path);
        ASSERT_TRUE(loaded.object) << loaded.error;
        const tavpeer::ItemView *item = loaded.object->item(c.item);
        ASSERT_NE(item, nullptr);

        // tavpeer set: the value encoded for the item as its file shows it,
        // in the MAIL_SET both peers build.
        tavpeer::EncodedValue encoded = tavpeer::encode_value(item->record, c.text);
        tavpeer::SetMessage message =
            tavpeer::make_set_request(getpid(), 0, 1, 1, loaded.object->name, item->number, encoded.bytes);
        EXPECT_EQ(encoded.ok && message.ok, c.taken) << encoded.error << message.error;

        std::string handed;
        int agentx_error = setrule::agentx_verdict(path, item->number, c.value, handed);
        EXPECT_EQ(agentx_error == 0, c.taken) << "SNMP error " << agentx_error;
        if (agentx_error == 0 && encoded.ok) {
            EXPECT_EQ(handed, std::string(encoded.bytes.begin(), encoded.bytes.end()));
        }

        // The library, handed the same encoding (when one message can carry it).
        uint64_t answer = MAIL_NAK;
        if (message.ok)
            answer = tav::apply_set_request(message.bytes.data(), static_cast<long>(message.bytes.size() - 8));
        EXPECT_EQ(answer == MAIL_ACK, c.taken);
        const RegistryItem &stored = object->items[item->number];
        if (answer == MAIL_ACK) {
            const unsigned char *held = reinterpret_cast<const unsigned char *>(&stored) + stored.data_offset;
            EXPECT_TRUE(std::equal(encoded.bytes.begin(), encoded.bytes.end(), held));
        }
    }
    delete_obj(&obj_Q, nullptr, 0);
}

}  // namespace
