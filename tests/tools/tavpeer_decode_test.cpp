// The peer tool's decoders on well-formed and malformed input: trap mail,
// registry records and SET values. Malformed input must give a clear error,
// never a read past the bytes given (the sanitizer build checks that).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "registry_record.h"
#include "registry_view.h"
#include "set_message.h"
#include "trap_decode.h"

using namespace tavpeer;

namespace {

// Writes the raw bytes of value at offset. The vector grows with zeros when the write reaches past
// its end and never shrinks, so the same helper appends (offset equal to the size) and patches a
// field in the middle of a finished message.
template <class T>
void put(std::vector<unsigned char> &bytes, std::size_t offset, const T &value) {
    if (bytes.size() < offset + sizeof value) bytes.resize(offset + sizeof value, 0);
    std::memcpy(bytes.data() + offset, &value, sizeof value);
}

// A MAIL_TRAP as the library builds it: block at 40, numbers at 296, text.
Mail trap_mail(const std::string &name, std::vector<uint32_t> varbinds, const std::string &text,
               std::vector<uint32_t> index = {}) {
    TrapMessage m{};
    m.header.cmd = MAIL_TRAP;
    // Copying at most one byte less than the field leaves the last byte of the zeroed block as the
    // name's terminator, even for a name that is too long.
    std::strncpy(m.object.name, name.c_str(), sizeof m.object.name - 1);
    m.object.trap_id = 7;
    for (std::size_t i = 0; i < index.size(); ++i) m.object.index[i] = index[i];
    m.object.index_count = static_cast<uint32_t>(index.size());
    m.object.count = static_cast<uint32_t>(varbinds.size());
    Mail mail;
    put(mail.bytes, 0, m);
    // The numbers follow the 296-byte message without a gap, so the text starts at 296 + 4 *
    // count: with two varbinds at 304, the offset the malformed cases below rely on.
    for (std::size_t i = 0; i < varbinds.size(); ++i) put(mail.bytes, sizeof m + 4 * i, varbinds[i]);
    mail.bytes.insert(mail.bytes.end(), text.begin(), text.end());
    mail.bytes.resize(mail.bytes.size() + 12, 0);  // terminator and filler
    return mail;
}

// Builds a compound trap: a 56-byte message head with the object count at 40, then for each object
// a 256-byte block directly followed by its own numbers, then one text for all. For {{1, 2}, {},
// {3}} the blocks start at 56, 320 and 576 and the text at 836. Unlike trap_mail it adds just the
// terminator, no filler.
Mail compound_mail(std::vector<std::vector<uint32_t>> objects, const std::string &text) {
    CompoundTrapMessage m{};
    m.header.cmd = MAIL_COMPOUND_TRAP;
    m.object_count = static_cast<uint32_t>(objects.size());
    Mail mail;
    put(mail.bytes, 0, m);
    for (std::size_t n = 0; n < objects.size(); ++n) {
        ObjectBlock block{};
        std::snprintf(block.name, sizeof block.name, "agentA/obj%zu", n);
        block.trap_id = 9;
        block.index[0] = static_cast<uint32_t>(n);
        block.index_count = 1;
        block.count = static_cast<uint32_t>(objects[n].size());
        // Taken before the block is written, because put lengthens the vector and the numbers are
        // placed relative to the block's start.
        std::size_t at = mail.bytes.size();
        put(mail.bytes, at, block);
        for (std::size_t i = 0; i < objects[n].size(); ++i) put(mail.bytes, at + 256 + 4 * i, objects[n][i]);
    }
    mail.bytes.insert(mail.bytes.end(), text.begin(), text.end());
    mail.bytes.push_back(0);
    return mail;
}

// Compares the whole printed line, so field order, brackets and escapes all count. A compound trap
// shows its id once and then repeats object, index and varbinds for each block.
TEST(TrapDecode, WellFormedTrapsGiveOneLine) {
    struct Case {
        Mail mail;
        std::string line;
    };
    // Index parts print as signed numbers, so 0xffffffff shows as -1. Newlines, quotes and control
    // bytes in the text come out escaped, which keeps a trap on a single line.
    std::vector<Case> cases = {
        {trap_mail("hostwatch/load", {0, 5}, "Trap-ID=7\n\nload high", {}),
         "id=7 object=hostwatch/load index=[] varbinds=[0,5] text=\"Trap-ID=7\\n\\nload high\""},
        {trap_mail("agentA/objB.3.-1", {1}, "x", {3, 0xffffffffu}),
         "id=7 object=agentA/objB.3.-1 index=[3.-1] varbinds=[1] text=\"x\""},
        {trap_mail(TRAP_NO_OBJECT, {}, "plain \x01 \"quoted\""),
         "id=7 object=NOOBJNEEDED index=[] varbinds=[] text=\"plain \\x01 \\\"quoted\\\"\""},
        {compound_mail({{1, 2}, {}, {3}}, "all"),
         "id=9 object=agentA/obj0 index=[0] varbinds=[1,2] object=agentA/obj1 index=[1] varbinds=[] "
         "object=agentA/obj2 index=[2] varbinds=[3] text=\"all\""},
    };
    for (const Case &c : cases) {
        TrapResult result = decode_trap(c.mail.bytes);
        ASSERT_TRUE(result.ok) << result.error;
        EXPECT_EQ(format_trap(result.trap), c.line);
    }
}

// Each row damages one thing in an otherwise good message, so the expected error names the check
// that has to catch it.
TEST(TrapDecode, MalformedTrapsAreRefused) {
    // Takes the mail by value: the change is made to a copy, and good and compound stay intact for
    // the rows after it.
    auto with = [](Mail mail, auto change) {
        change(mail.bytes);
        return mail;
    };
    // 296 bytes of message, 8 of numbers, 4 of text and 12 zeros: 320 bytes in all, with the text
    // at 304.
    Mail good = trap_mail("a/b", {1, 2}, "text");
    Mail compound = compound_mail({{1}, {2}}, "t");
    struct Case {
        const char *what;
        Mail mail;
        const char *error;
    };
    // Offsets in a simple trap: cmd at 32, index count at 272, varbind count at 280. In a compound
    // trap the object count is at 40 and the first block's varbind count at 56 + 240. The count
    // 0x40000000 times 4 bytes is 2^32, which becomes 0 in 32-bit arithmetic, so a bounds check
    // computed that way would let it through. Cutting at 304 keeps both numbers but leaves no byte
    // even for a terminator.
    std::vector<Case> cases = {
        {"no bytes at all", Mail{}, "shorter than a trap message"},
        {"shorter than the block", with(good, [](auto &b) { b.resize(200); }), "shorter than a trap message"},
        {"count beyond the message", with(good, [](auto &b) { put(b, 280, uint32_t{0x40000000}); }), "varbind count"},
        {"index count above 15", with(good, [](auto &b) { put(b, 272, uint32_t{16}); }), "index count 16"},
        {"text without terminator", with(good, [](auto &b) { std::memset(b.data() + 304, 'x', b.size() - 304); }),
         "not terminated"},
        {"no room for the text", with(good, [](auto &b) { b.resize(304); }), "no room for the text"},
        {"compound: too many objects", with(compound, [](auto &b) { put(b, 40, uint32_t{0xffffffffu}); }),
         "beyond the message"},
        {"compound: huge count in a block", with(compound, [](auto &b) { put(b, 56 + 240, uint32_t{0xfffffff0u}); }),
         "varbind count"},
        {"compound: header only", with(compound, [](auto &b) { b.resize(50); }), "shorter than a compound"},
        // What the library never sends.
        {"compound: no objects", compound_mail({}, "t"), "compound trap without objects"},
        {"another command", with(good, [](auto &b) { put(b, 32, uint64_t{MAIL_PING}); }), "not trap mail (cmd PING)"},
    };
    for (const Case &c : cases) {
        TrapResult result = decode_trap(c.mail.bytes);
        EXPECT_FALSE(result.ok) << c.what;
        EXPECT_NE(result.error.find(c.error), std::string::npos) << c.what << ": " << result.error;
    }
}

// A record like the library writes: two items, values in the data area.
std::vector<unsigned char> record(uint32_t value, const char *text) {
    // The layout the offsets below depend on: a 264-byte header, two 96-byte items at 264 and 360,
    // and the data area at 456 with 4 bytes for speed and 16 for label, 476 bytes in total. Adding
    // an item or changing a size here moves the offsets in the malformed cases.
    std::string bytes = tavtest::RegistryRecord("agentA/objB.3")
                            .mailbox(4242)
                            .id(5)
                            .index({3})
                            .item({.name = "speed", .value = tavtest::u32_value(value), .access = REG_ACCESS_RD})
                            .item({.name = "label", .type = REG_TYPE_STRING, .size = 16, .value = text})
                            .bytes();
    return {bytes.begin(), bytes.end()};
}

// The parser has to go by the total size in the header, 476, and not by the 506 bytes it is given.
// Items are found by name or by position written as text; a position past the last item gives a
// null pointer.
TEST(RegistryView, DecodesARecordAndIgnoresTrailingBytes) {
    auto bytes = record(100, "fan");
    bytes.resize(bytes.size() + 30, 0xee);  // a longer old record left behind
    ObjectResult result = parse_object(bytes);
    ASSERT_TRUE(result.object) << result.error;
    const ObjectView &o = *result.object;
    EXPECT_EQ(o.name, "agentA/objB.3");
    EXPECT_EQ(o.index, std::vector<int32_t>{3});
    ASSERT_EQ(o.items.size(), 2u);
    EXPECT_EQ(format_value(o, o.items[0]), "100");
    EXPECT_EQ(format_value(o, o.items[1]), "\"fan\"");
    EXPECT_EQ(o.item("label"), &o.items[1]);
    EXPECT_EQ(o.item("1"), &o.items[1]);
    EXPECT_EQ(o.item("2"), nullptr);
}

// Two kinds of damage are kept apart: a broken header means no object at all, while a bad value
// offset still gives an object, with the problem noted on the item concerned.
TEST(RegistryView, MalformedRecordsAreRefusedAndStrayValuesFlagged) {
    struct Case {
        const char *what;
        std::size_t offset;
        std::vector<unsigned char> patch;  // bytes written at offset; empty: cut the record there
        const char *error;                 // refused with this error, or
        const char *problem;               // decoded with this problem flagged
    };
    auto u32 = [](uint32_t v) {
        std::vector<unsigned char> b(4);
        std::memcpy(b.data(), &v, 4);
        return b;
    };
    // Builds the three neighbouring header fields at 236, 240 and 244 in one patch, so that a
    // false total can come with a data size that agrees with it. Otherwise the mismatch between
    // the two would be reported in place of the file's length.
    auto sizes = [&](uint32_t total, uint32_t items, uint32_t data) {
        std::vector<unsigned char> b = u32(total), i = u32(items), d = u32(data);
        b.insert(b.end(), i.begin(), i.end());
        b.insert(b.end(), d.begin(), d.end());
        return b;
    };
    auto i64 = [](int64_t v) {
        std::vector<unsigned char> b(8);
        std::memcpy(b.data(), &v, 8);
        return b;
    };
    // The header has the path at 8, the name at 108 and the index count at 232. An item's data
    // offset lies 80 bytes into the item and counts from the item's own start: -264 from the item
    // at 264 points to byte 0 of the record, and 112 from the item at 360 points to 472, where 4
    // bytes remain for a 16-byte value. INT64_MAX overflows if it is simply added to the item's
    // position.
    std::vector<Case> cases = {
        {"shorter than a header", 100, {}, "fewer than a record header", nullptr},
        {"cut inside the data", 470, {}, "but the file has 470", nullptr},
        {"item count beyond the total", 240, u32(1000000), "too small for 1000000 items", nullptr},
        {"total beyond the file", 236, sizes(0xffffffffu, 2, 0xffffffffu - 456),
         "record of 4294967295 bytes but the file has 476", nullptr},
        // What the library never writes is no record, as get_obj and the
        // AgentX reader have it too.
        {"data size disagrees", 244, u32(7), "total size 476 differs from 456 + data size 7", nullptr},
        {"index count above 15", 232, u32(99), "index count 99 above 15", nullptr},
        {"name without terminator", 108, std::vector<unsigned char>(60, 'n'), "name not terminated", nullptr},
        {"empty name", 108, std::vector<unsigned char>(1, 0), "empty name", nullptr},
        {"path without terminator", 8, std::vector<unsigned char>(100, 'p'), "path not terminated", nullptr},
        {"value far outside", 264 + 80, i64(INT64_MAX), nullptr, "outside the data area"},
        {"value before the data area", 264 + 80, i64(-264), nullptr, "outside the data area"},
        {"value reaching past the end", 360 + 80, i64(476 - 360 - 4), nullptr, "outside the data area"},
    };
    for (const Case &c : cases) {
        auto bytes = record(1, "x");
        // With no patch the offset is the new length of the record. A patch is copied without
        // growing the vector, so it has to end within the 476 bytes.
        if (c.patch.empty())
            bytes.resize(c.offset);
        else
            std::memcpy(bytes.data() + c.offset, c.patch.data(), c.patch.size());
        ObjectResult result = parse_object(bytes);
        if (c.error != nullptr) {
            EXPECT_FALSE(result.object) << c.what;
            EXPECT_NE(result.error.find(c.error), std::string::npos) << c.what << ": " << result.error;
            // A refused record has no object, so the item checks below must not be reached.
            continue;
        }
        ASSERT_TRUE(result.object) << c.what << ": " << result.error;
        // The problems of all items are joined, so a case need not say which item is flagged.
        std::string all;
        for (const auto &item : result.object->items) {
            all += item.problem + ";";
            format_value(*result.object, item);  // must stay inside the record
        }
        EXPECT_NE(all.find(c.problem), std::string::npos) << c.what << ": " << all;
    }
}

// Covers the edges of each type: the largest number and the one above it, text that fills the item
// with and without its zero, and raw bytes that are too many, incomplete or not hexadecimal.
TEST(SetRequest, ValuesAreEncodedAfterTheItemType) {
    struct Case {
        uint8_t type;
        uint16_t size;
        std::string text;
        std::vector<unsigned char> bytes;  // empty: refused
    };
    // Numbers are stored low byte first, so 0x10 becomes 10 00 00 00 and -2 becomes fe ff ff ff.
    // An OID is kept as dotted text with a zero, 6 bytes for 1.3.6. Raw digits may be in either
    // case and separated by colons or spaces, and may fill less than the item.
    std::vector<Case> cases = {
        {REG_TYPE_UNSIGNED, 4, "4294967295", {0xff, 0xff, 0xff, 0xff}},
        {REG_TYPE_UNSIGNED, 4, "0x10", {0x10, 0, 0, 0}},
        {REG_TYPE_UNSIGNED, 4, "4294967296", {}},
        {REG_TYPE_UNSIGNED, 4, "-1", {}},
        {REG_TYPE_UNSIGNED, 4, "12abc", {}},
        {REG_TYPE_UNSIGNED, 4, "", {}},
        {REG_TYPE_UNSIGNED, 2, "1", {}},  // does not fit the item
        {REG_TYPE_SIGNED, 4, "-2", {0xfe, 0xff, 0xff, 0xff}},
        {REG_TYPE_SIGNED, 4, "2147483648", {}},
        {REG_TYPE_STRING, 4, "abc", {'a', 'b', 'c', 0}},
        {REG_TYPE_STRING, 4, "abcd", {}},  // no room for the terminator
        {REG_TYPE_OID, 8, "1.3.6", {'1', '.', '3', '.', '6', 0}},
        {REG_TYPE_RAW, 4, "de:AD be", {0xde, 0xad, 0xbe}},
        {REG_TYPE_RAW, 4, "abc", {}},
        {REG_TYPE_RAW, 4, "zz", {}},
        {REG_TYPE_RAW, 2, "010203", {}},
        {9, 4, "1", {}},
    };
    for (const Case &c : cases) {
        RegistryItem item{};
        item.type = c.type;
        item.size = c.size;
        EncodedValue value = encode_value(item, c.text);
        // Since empty bytes stand for a refusal, a value that is accepted but encodes to nothing
        // cannot be a row of this table.
        EXPECT_EQ(value.ok, !c.bytes.empty()) << int(c.type) << " " << c.text << ": " << value.error;
        if (value.ok) {
            EXPECT_EQ(value.bytes, c.bytes) << int(c.type) << " " << c.text;
        }
    }
}

// The addressing arguments all differ, so two of them swapped in the message would show up in the
// checks.
TEST(SetRequest, MessageCarriesNameOpcodeIndexAndValue) {
    // The record's bytes are a temporary that is gone after this statement, so the object has to
    // hold its own copy of the name and items used below.
    ObjectResult loaded = parse_object(record(1, "x"));
    ASSERT_TRUE(loaded.object);
    const ObjectView &o = *loaded.object;
    std::vector<unsigned char> value = {'h', 'i', 0};
    SetMessage m = make_set_request(321, 77, 999, 12, o.name, o.items[1].number, value);
    ASSERT_TRUE(m.ok) << m.error;
    SetRequest r;
    std::memcpy(&r, m.bytes.data(), sizeof r);
    EXPECT_EQ(r.header.mtype, 321);
    EXPECT_EQ(r.header.dest_mbox, 77);
    EXPECT_EQ(r.header.src_mbox, 999);
    EXPECT_EQ(r.header.seq_id, 12u);
    EXPECT_EQ(r.header.cmd, uint64_t{MAIL_SET});
    EXPECT_STREQ(r.name, "agentA/objB.3");
    EXPECT_EQ(r.opcode, 2u);
    EXPECT_EQ(r.item_index, 1u);
    EXPECT_EQ(r.value_length, 3u);
    // Comparing three bytes includes the zero that ends the text, which counts towards
    // value_length.
    EXPECT_EQ(std::memcmp(m.bytes.data() + 296, "hi", 3), 0);
    EXPECT_GE(m.bytes.size(), 296u + 3 + 12);  // filler after the value, as the library's mail has

    // The value alone is as long as MAIL_MAX_BODY, which leaves no room for the fields in front of
    // it.
    std::vector<unsigned char> too_long(MAIL_MAX_BODY, 'x');
    EXPECT_FALSE(make_set_request(321, 77, 999, 12, o.name, o.items[1].number, too_long).ok);
}

// make_reply turns the request into its answer in place: mtype and cmd are replaced, while the
// sequence number, by which the sender matches the reply, and the argument at offset 40 stay as
// they came.
TEST(Reply, IsBuiltInTheRequestBuffer) {
    Mail ping;
    ping.bytes = make_command(500, 77, 1, 77, MAIL_PING, 0x01020304);
    make_reply(ping, 1, MAIL_ACK);
    MailHeader h = ping.header();
    EXPECT_EQ(ping.length(), 44u);
    EXPECT_EQ(h.mtype, 1);
    EXPECT_EQ(h.seq_id, 77u);
    EXPECT_EQ(h.cmd, uint64_t{MAIL_ACK});
    int32_t echoed;
    std::memcpy(&echoed, ping.bytes.data() + 40, 4);
    EXPECT_EQ(echoed, 0x01020304);

    Mail stub;  // a request shorter than a reply still gives a whole reply
    // Twenty bytes do not even hold the 40-byte header, so make_reply has to lengthen the buffer
    // to a full reply.
    stub.bytes.assign(20, 0);
    make_reply(stub, 1, MAIL_NAK);
    EXPECT_EQ(stub.length(), 44u);
}

}  // namespace
