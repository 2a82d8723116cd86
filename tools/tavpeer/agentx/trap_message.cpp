/*
 * Turns a raw trap mail into a Trap value, refusing the whole mail when a block does not fit.
 * decode_trap picks the layout from the header's command; both layouts pass their object blocks to
 * read_block, and what follows the last block's varbinds becomes the text. Reader holds the buffer
 * and its length without owning it, so the buffer must stay valid during the call.
 */
#include "trap_message.h"

#include <cstring>

#include "tavcommon.h"

namespace tavpeer::agentx {
namespace {

struct Reader {
    const unsigned char *bytes;
    std::size_t size;

    // Subtracts rather than adds so that huge values cannot wrap: with size 100 and at 90, n 10
    // fits and n 11 does not.
    bool has(std::size_t at, std::size_t n) const { return at <= size && n <= size - at; }
    // Does no range check, so callers establish the range first; memcpy because the offset may be
    // unaligned.
    uint32_t u32(std::size_t at) const {
        uint32_t v;
        std::memcpy(&v, bytes + at, sizeof v);
        return v;
    }
    std::string text(std::size_t at, std::size_t limit) const {
        if (at >= size) return {};
        const char *start = reinterpret_cast<const char *>(bytes + at);
        return std::string(start, strnlen(start, std::min(limit, size - at)));
    }
};

// One ObjectBlock at `at` (its first byte where a record's mailbox would
// be); false when the block does not fit.
bool read_block(const Reader &in, std::size_t at, uint32_t count, TrapObject &out) {
    // The has() check must come first, or the subtraction would wrap. Dividing keeps 4 * count
    // from overflowing: 10 bytes behind the block allow a count of 2, not 3.
    if (!in.has(at, sizeof(ObjectBlock)) || count > (in.size - at - sizeof(ObjectBlock)) / 4) return false;
    out.name = in.text(at + offsetof(ObjectBlock, name), REG_NAME_LEN);
    if (out.name == TRAP_NO_OBJECT) out.name.clear();
    uint32_t index_count = in.u32(at + offsetof(ObjectBlock, index_count));
    if (index_count > REG_MAX_INDEX) return false;
    for (uint32_t i = 0; i < index_count; ++i)
        out.index.push_back(static_cast<int32_t>(in.u32(at + offsetof(ObjectBlock, index) + 4 * i)));
    for (uint32_t i = 0; i < count; ++i) out.varbinds.push_back(in.u32(at + sizeof(ObjectBlock) + 4 * i));
    return true;
}

}  // namespace

std::optional<Trap> decode_trap(const void *message, std::size_t size) {
    Reader in{static_cast<const unsigned char *>(message), size};
    if (!in.has(0, sizeof(MailHeader))) return std::nullopt;
    MailHeader header;
    std::memcpy(&header, message, sizeof header);
    Trap trap;
    std::size_t text_at = 0;
    if (header.cmd == MAIL_TRAP) {
        constexpr std::size_t block = offsetof(TrapMessage, object);
        if (!in.has(0, sizeof(TrapMessage))) return std::nullopt;
        uint32_t count = in.u32(block + offsetof(ObjectBlock, count));
        TrapObject object;
        if (!read_block(in, block, count, object)) return std::nullopt;
        trap.id = in.u32(block + offsetof(ObjectBlock, trap_id));
        text_at = sizeof(TrapMessage) + 4 * std::size_t{count};
        if (!object.name.empty()) trap.objects.push_back(std::move(object));
    } else if (header.cmd == MAIL_COMPOUND_TRAP) {
        if (!in.has(0, sizeof(CompoundTrapMessage))) return std::nullopt;
        uint32_t n = in.u32(offsetof(CompoundTrapMessage, object_count));
        // Each block takes at least 256 bytes: a count beyond that is a lie.
        if (n == 0 || n > (size - sizeof(CompoundTrapMessage)) / sizeof(ObjectBlock)) return std::nullopt;
        std::size_t at = sizeof(CompoundTrapMessage);
        for (uint32_t k = 0; k < n; ++k) {
            if (!in.has(at, sizeof(ObjectBlock))) return std::nullopt;
            uint32_t count = in.u32(at + offsetof(ObjectBlock, count));
            TrapObject object;
            if (!read_block(in, at, count, object)) return std::nullopt;
            // The first block gives the id even when it names no object and is left out of the
            // list.
            if (k == 0) trap.id = in.u32(at + offsetof(ObjectBlock, trap_id));
            // Steps over the block and its varbinds; read_block has proved that they fit, so at
            // stays within size. The next block still needs its own has() check, because n was
            // tested without varbinds.
            at += sizeof(ObjectBlock) + 4 * std::size_t{count};
            if (!object.name.empty()) trap.objects.push_back(std::move(object));
        }
        text_at = at;
    } else {
        return std::nullopt;
    }
    trap.text = in.text(text_at, size);
    return trap;
}

}  // namespace tavpeer::agentx
