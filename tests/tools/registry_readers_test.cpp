// One crafted registry file, three readers: the library's get_obj and
// print_obj, tavpeer's dump view and the AgentX table's reader (the whole
// object, and the one value a request reads). Each must take
// the file for a record, and each item's value for readable, by the same rule,
// and read the same value.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "registry_reader.h"
#include "registry_record.h"
#include "registry_view.h"
#include "tavcommon.h"
#include "test_support.h"

namespace {

// With the 264-byte header and 96-byte item record that the literal offsets in these tests also
// use, the item lies at 264 and the data at 360. A data offset counts from its own item record,
// not from the file, so kToData is 96.
constexpr size_t kItemAt = REG_HEADER_LEN;
constexpr size_t kDataAt = REG_HEADER_LEN + REG_ITEM_LEN;  // one item
constexpr uint32_t kDataSize = 16;
constexpr int64_t kToData = kDataAt - kItemAt;  // the data offset of the data area's first byte

// A record of one item whose value reservation lies data_offset from the
// item record; the data area holds data.
std::string one_item_record(uint8_t type, uint16_t size, uint16_t length, int64_t data_offset,
                            const std::string &data) {
    return tavtest::RegistryRecord("agentA/objB")
        .mailbox(4242)
        .item({.name = "value", .type = type, .size = size, .length = length, .data_offset = data_offset})
        .data(data)
        .data_size(kDataSize)
        .bytes();
}

// Each reader's value, in one form: numbers in decimal, texts as they are,
// raw bytes as two hex digits each; none when the reader shows no value.
using Value = std::optional<std::string>;

// The mask matters when the numbers come from a string's chars, as in served(): where char is
// signed, a byte of 0xfb widens to 0xfffffffb. Masked, it prints as fb.
std::string hex_bytes(const std::vector<unsigned> &bytes) {
    std::string out;
    char digits[4];
    for (unsigned b : bytes) {
        std::snprintf(digits, sizeof digits, "%02x", b & 0xFF);
        out += digits;
    }
    return out;
}

// print_obj's line for the item, without the log's stamps: an empty line is
// no value (the cases hold no empty texts).
Value printed(const std::string &file, uint8_t type) {
    RegistryObject *object = get_obj(file.c_str());
    if (object == nullptr) return std::nullopt;
    // The prefix has to match the end of the stamp pattern below, or the stamps would stay in the
    // text.
    std::strcpy(agentlog_prefix, "T: ");
    std::string raw = tavtest::capture_fd(2, [&] { print_obj(stderr, object, 1); });
    free(object);
    static const std::regex stamp("[A-Z][a-z]{2} [ 0-9][0-9] [0-9]{2}:[0-9]{2}:[0-9]{2} T: ");
    std::string text = std::regex_replace(raw, stamp, "");
    size_t colon = text.find("RD/WR: ");
    EXPECT_NE(colon, std::string::npos) << raw;
    // "RD/WR: " has seven characters and is there because one_item_record gives the item
    // REG_ACCESS_RDWR. What follows is the value with its line ends, which the next lines trim.
    std::string value = text.substr(colon + 7);
    if (type == REG_TYPE_STRING || type == REG_TYPE_RAW || type == REG_TYPE_OID) value.erase(0, 1);  // its "\n"
    value.pop_back();                                                                                // the line end
    if (value.empty()) return std::nullopt;
    if (type != REG_TYPE_RAW) return value;
    std::istringstream in(value);
    std::vector<unsigned> bytes;
    for (unsigned b; in >> std::hex >> b;) bytes.push_back(b);
    return hex_bytes(bytes);
}

// Takes tavpeer's shown form apart: a leading ? means no readable value, a text stands in quotes,
// raw bytes in brackets. For "fan" the closing quote is at 4, so three characters are taken from
// 1; [66 61 6e] becomes 66616e.
Value dumped(const std::string &file, uint8_t type) {
    tavpeer::ObjectResult result = tavpeer::load_object_file(file);
    if (!result.object) return std::nullopt;
    std::string shown = tavpeer::format_value(*result.object, result.object->items.at(0));
    if (shown[0] == '?') return std::nullopt;
    if (type == REG_TYPE_STRING || type == REG_TYPE_OID) return shown.substr(1, shown.find('"', 1) - 1);
    if (type != REG_TYPE_RAW) return shown;
    std::istringstream in(shown.substr(1, shown.find(']') - 1));
    std::vector<unsigned> bytes;
    for (unsigned b; in >> std::hex >> b;) bytes.push_back(b);
    return hex_bytes(bytes);
}

Value served(const std::string &file, uint8_t type) {
    auto object = tavpeer::agentx::RegistryReader::load_file(file);
    if (!object) return std::nullopt;
    const tavpeer::agentx::RegItem &item = object->items.at(0);
    if (!item.has_value) return std::nullopt;
    if (type == REG_TYPE_UNSIGNED) return std::to_string(item.number);
    // The cast turns the bits 0xfffffffb back into -5; without it a signed value could print as
    // 4294967291.
    if (type == REG_TYPE_SIGNED) return std::to_string(static_cast<int32_t>(item.number));
    if (type != REG_TYPE_RAW) return item.bytes;
    return hex_bytes(std::vector<unsigned>(item.bytes.begin(), item.bytes.end()));
}

// The value a GET or GETNEXT of the AgentX table reads from the file itself.
Value requested(tavpeer::agentx::RegistryReader &table, uint8_t type) {
    tavpeer::agentx::RegObject object;
    if (!table.read("agentA/objB", 0, {.value = true}, object)) return std::nullopt;
    const tavpeer::agentx::RegItem &item = object.items.at(0);
    if (!item.has_value) return std::nullopt;
    if (type == REG_TYPE_UNSIGNED) return std::to_string(item.number);
    if (type == REG_TYPE_SIGNED) return std::to_string(static_cast<int32_t>(item.number));
    if (type != REG_TYPE_RAW) return item.bytes;
    return hex_bytes(std::vector<unsigned>(item.bytes.begin(), item.bytes.end()));
}

TEST(RegistryReaders, TakeTheSameItemValues) {
    const std::string data(
        "\x07\0\0\0"
        "fan\0"
        "abcd"
        "\xfb\xff\xff\xff",
        kDataSize);
    struct Case {
        const char *what;
        uint8_t type;
        uint16_t size, length;
        int64_t data_offset;
        Value value;
    } cases[] = {
        {"number at the data's start", REG_TYPE_UNSIGNED, 4, 4, kToData, "7"},
        {"signed number at the data's end", REG_TYPE_SIGNED, 4, 4, kToData + 12, "-5"},
        {"text", REG_TYPE_STRING, 4, 4, kToData + 4, "fan"},
        {"text filling its room, cut there", REG_TYPE_OID, 4, 4, kToData + 8, "abcd"},
        {"raw bytes", REG_TYPE_RAW, 3, 3, kToData + 4, "66616e"},
        {"raw length above the size: the size", REG_TYPE_RAW, 2, 9, kToData + 4, "6661"},
        {"number with room for two bytes", REG_TYPE_UNSIGNED, 2, 2, kToData, std::nullopt},
        {"reservation reaching past the end", REG_TYPE_STRING, 8, 8, kToData + 12, std::nullopt},
        {"number reaching past the end", REG_TYPE_SIGNED, 4, 4, kToData + 14, std::nullopt},
        {"inside the record, in its header", REG_TYPE_STRING, 16, 16, -int64_t{kItemAt} + 108, std::nullopt},
        {"inside the record, in its item", REG_TYPE_STRING, 8, 8, 0, std::nullopt},
        {"before the record", REG_TYPE_UNSIGNED, 4, 4, -int64_t{1} << 40, std::nullopt},
        {"far beyond it", REG_TYPE_UNSIGNED, 4, 4, INT64_MAX, std::nullopt},
        {"the lowest offset", REG_TYPE_UNSIGNED, 4, 4, INT64_MIN, std::nullopt},
    };
    tavtest::TempDir dir;
    const std::string file = dir / "objB";
    tavpeer::agentx::RegistryReader table(dir.path());
    for (const Case &c : cases) {
        tavtest::write_file(file, one_item_record(c.type, c.size, c.length, c.data_offset, data));
        EXPECT_EQ(printed(file, c.type), c.value) << c.what << ": print_obj";
        EXPECT_EQ(dumped(file, c.type), c.value) << c.what << ": tavpeer dump";
        EXPECT_EQ(served(file, c.type), c.value) << c.what << ": the AgentX table";
        EXPECT_EQ(requested(table, c.type), c.value) << c.what << ": the AgentX table's GET";
    }
}

TEST(RegistryReaders, TakeTheSameFilesForRecords) {
    const std::string good = one_item_record(REG_TYPE_UNSIGNED, 4, 4, kToData, std::string(4, '\1'));
    auto with_u32 = [&](size_t offset, uint32_t value) {
        std::string bytes = good;
        std::memcpy(bytes.data() + offset, &value, sizeof value);
        return bytes;
    };
    // Replaces in place, so later fields keep their offsets: 100 bytes from 8 fill the path right
    // up to the name at 108, with no zero between. The lambda returns by value, so the text is
    // copied before the temporary goes.
    auto with_text = [&](size_t offset, const std::string &text) {
        return std::string(good).replace(offset, text.size(), text);
    };
    // The total size raised by 4 comes with the four bytes of "more", so the file is long enough
    // and just the sum of the parts, 376 against 380, gives it away.
    struct Case {
        const char *what;
        std::string bytes;
        bool record;
    } cases[] = {
        {"as the library writes it", good, true},
        {"with the bytes of a longer, older record after it", good + "older", true},
        {"total size below its parts", with_u32(236, static_cast<uint32_t>(good.size()) - 4), false},
        {"total size above its parts", with_u32(236, static_cast<uint32_t>(good.size()) + 4) + "more", false},
        {"data size below the data area", with_u32(244, kDataSize - 4), false},
        {"index count 16", with_u32(232, 16), false},
        {"name without its zero", with_text(108, std::string(60, 'n')), false},
        {"empty name", with_text(108, std::string(1, '\0')), false},
        {"path without its zero", with_text(8, std::string(100, 'p')), false},
        {"shorter than its total size", good.substr(0, good.size() - 1), false},
        {"shorter than a header", good.substr(0, 200), false},
    };
    tavtest::TempDir dir;
    ASSERT_EQ(mkdir((dir / "agentA").c_str(), 0700), 0);
    const std::string file = dir / "agentA/objB";
    // One reader serves the whole loop while the file beneath it changes, so list() must look at
    // the directory anew on each call.
    tavpeer::agentx::RegistryReader table(dir.path());
    for (const Case &c : cases) {
        tavtest::write_file(file, c.bytes);
        RegistryObject *object = get_obj(file.c_str());
        EXPECT_EQ(object != nullptr, c.record) << c.what << ": get_obj";
        free(object);
        tavpeer::ObjectResult view = tavpeer::load_object_file(file);
        EXPECT_EQ(view.object.has_value(), c.record) << c.what << ": tavpeer dump: " << view.error;
        EXPECT_EQ(tavpeer::agentx::RegistryReader::load_file(file).has_value(), c.record) << c.what << ": AgentX";
        EXPECT_EQ(table.list().size(), c.record ? 1u : 0u) << c.what << ": the AgentX listing";
    }
}

}  // namespace
