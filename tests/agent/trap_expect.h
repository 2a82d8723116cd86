// What the peer should receive for a trap, built from the documented offsets
// (not from the header's structs), and the check of a received message.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tavcommon.h"
#include "trap_peer.h"

namespace traptest {

// The expected message: 8 + length bytes, mtype first.
struct Expected {
    std::vector<unsigned char> bytes;
    uint64_t cmd;
    uint32_t length() const { return static_cast<uint32_t>(bytes.size() - 8); }
    void u32(size_t at, uint32_t v) { std::memcpy(bytes.data() + at, &v, 4); }
    void str(size_t at, const std::string &s) { std::memcpy(bytes.data() + at, s.data(), s.size()); }
};

struct ObjectView {
    std::string name;
    std::vector<uint32_t> index;  // words at 172..231 of the block
    uint32_t index_count;
};
inline const ObjectView kNoObject{"NOOBJNEEDED", {}, 0};

inline std::string trap_text(int id, const std::string &text) {
    return "Trap-ID=" + std::to_string(id) + "\n\n" + text;
}

// MAIL_TRAP: the simple form has no index data and no numbers.
inline Expected trap_message(const ObjectView &object, int id, const std::vector<uint32_t> &varbinds,
                             const std::string &text) {
    std::string t = trap_text(id, text);
    uint32_t length = static_cast<uint32_t>(308 + 4 * varbinds.size() + t.size() + 1);
    Expected e{std::vector<unsigned char>(8 + length, 0), MAIL_TRAP};
    e.str(148, object.name);
    e.u32(208, static_cast<uint32_t>(id));
    for (size_t i = 0; i < object.index.size(); ++i) e.u32(212 + 4 * i, object.index[i]);
    e.u32(272, object.index_count);
    e.u32(276, length);
    e.u32(280, static_cast<uint32_t>(varbinds.size()));
    for (size_t i = 0; i < varbinds.size(); ++i) e.u32(296 + 4 * i, varbinds[i]);
    e.str(296 + 4 * varbinds.size(), t);
    return e;
}

struct BlockView {
    ObjectView object;
    std::vector<uint32_t> varbinds;
};

inline Expected compound_message(const std::vector<BlockView> &blocks, int id, uint32_t extra,
                                 const std::string &text) {
    std::string t = trap_text(id, text);
    size_t total = 0;
    for (const BlockView &b : blocks) total += b.varbinds.size();
    uint32_t length = static_cast<uint32_t>(60 + 264 * blocks.size() + 4 * total + t.size() + 1);
    Expected e{std::vector<unsigned char>(8 + length, 0), MAIL_COMPOUND_TRAP};
    e.u32(40, static_cast<uint32_t>(blocks.size()));
    e.u32(44, static_cast<uint32_t>(total));
    e.u32(48, length);
    e.u32(52, extra);
    size_t at = 56;
    for (const BlockView &b : blocks) {
        e.str(at + 108, b.object.name);
        e.u32(at + 168, static_cast<uint32_t>(id));
        for (size_t i = 0; i < b.object.index.size(); ++i) e.u32(at + 172 + 4 * i, b.object.index[i]);
        e.u32(at + 232, b.object.index_count);
        e.u32(at + 236, static_cast<uint32_t>(256 + 4 * b.varbinds.size()));
        e.u32(at + 240, static_cast<uint32_t>(b.varbinds.size()));
        for (size_t i = 0; i < b.varbinds.size(); ++i) e.u32(at + 256 + 4 * i, b.varbinds[i]);
        at += 256 + 4 * b.varbinds.size();
    }
    e.str(at, t);
    return e;
}

// A registry object whose fields outside the block's slots hold junk, so that a
// block that copies more than its fields shows it.
struct TestObject {
    RegistryObject record;
    ObjectView view;
    TestObject(const std::string &name, std::vector<int32_t> index) {
        std::memset(&record, 0x5a, sizeof record);
        std::memset(record.name, 0, sizeof record.name);
        std::memcpy(record.name, name.data(), std::min(name.size(), sizeof record.name));
        std::memset(record.index, 0, sizeof record.index);
        for (size_t i = 0; i < index.size(); ++i) record.index[i] = index[i];
        record.index_count = static_cast<uint32_t>(index.size());
        view.name = name.substr(0, 59);
        view.index.assign(15, 0);
        for (size_t i = 0; i < index.size(); ++i) view.index[i] = static_cast<uint32_t>(index[i]);
        view.index_count = record.index_count;
    }
    RegistryObject *get() { return &record; }
    // Named after the object, without index data (the simple form).
    ObjectView named() const { return {view.name, {}, 0}; }
};

// Compares a received message with the expected one: header fields, then every
// byte from 40 to the end (fields and filler).
inline void expect_mail(const Mail &mail, const Expected &want, int64_t queue) {
    ASSERT_EQ(mail.length, want.length());
    EXPECT_EQ(mail.mtype(), 1);
    EXPECT_EQ(mail.s64(8), queue);
    EXPECT_EQ(mail.src_mbox(), agent_mbox);
    EXPECT_NE(mail.seq_id(), 0u);
    EXPECT_EQ(mail.u32(28), 0u);
    EXPECT_EQ(mail.cmd(), want.cmd);
    for (size_t at = 40; at < want.bytes.size(); ++at)
        ASSERT_EQ(mail.bytes[at], want.bytes[at]) << "first difference at byte " << at;
}

}  // namespace traptest
