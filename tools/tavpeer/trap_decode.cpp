/*
 * Decodes trap mail from raw message bytes and formats it as one line. decode_trap picks
 * decode_simple or decode_compound by the command in the header; both pass a block through
 * block_at before object_of copies its numbers, then take the text that follows the last number.
 * Offsets count from the start of the message, mtype included. A result is complete only when ok
 * is true: a failed one may already hold decoded objects.
 */
#include "trap_decode.h"

#include <cstring>

#include "text_escape.h"

namespace tavpeer {
namespace {

using Bytes = std::span<const unsigned char>;

// Copies instead of casting, since offset need not be aligned for Record. The caller must have
// checked that the message holds sizeof(Record) bytes from offset on.
template <class Record>
Record record_at(Bytes message, std::size_t offset) {
    Record record{};
    std::memcpy(&record, message.data() + offset, sizeof record);
    return record;
}

// Bytes after mtype, as the queue counts a message's length.
std::size_t length_of(Bytes message) { return message.size() < 8 ? 0 : message.size() - 8; }

std::string name_of(const ObjectBlock &block) {
    return std::string(block.name, strnlen(block.name, sizeof block.name));
}

// Fills the object from a block whose varbind numbers start at numbers; the
// caller has checked that count numbers fit in the message.
TrapObject object_of(const ObjectBlock &block, Bytes message, std::size_t numbers, uint32_t count) {
    TrapObject object;
    object.name = name_of(block);
    object.trap_id = block.trap_id;
    // block_at has already held index_count to REG_MAX_INDEX; this loop has no bound of its own.
    for (uint32_t i = 0; i < block.index_count; ++i) object.index.push_back(static_cast<int32_t>(block.index[i]));
    object.varbinds.resize(count);
    // With no varbinds the vector's data pointer may be null, which memcpy must not be given.
    if (count > 0) std::memcpy(object.varbinds.data(), message.data() + numbers, 4 * std::size_t{count});
    return object;
}

// The zero-terminated text from offset; an unterminated one is an error.
bool text_from(Bytes message, std::size_t offset, std::string &text, std::string &error) {
    // Even an empty text needs its zero, so an offset at the very end fails as well. The test also
    // keeps the subtraction below from wrapping.
    if (offset >= message.size()) {
        error = "no room for the text";
        return false;
    }
    const char *start = reinterpret_cast<const char *>(message.data() + offset);
    std::size_t room = message.size() - offset;
    std::size_t length = strnlen(start, room);
    // strnlen returns room exactly when it met no zero within the message.
    if (length == room) {
        error = "text not terminated within the message";
        return false;
    }
    text.assign(start, length);
    return true;
}

// The block at offset with its numbers, or why it does not fit; what names
// which object for the message ("" or "object 2: ").
bool block_at(Bytes message, std::size_t offset, const std::string &what, ObjectBlock &block, std::string &error) {
    // Callers make sure beforehand that a whole ObjectBlock lies at offset; this copy and the
    // subtraction below depend on it.
    block = record_at<ObjectBlock>(message, offset);
    if (block.index_count > REG_MAX_INDEX) {
        error = what + "index count " + std::to_string(block.index_count) + " above 15";
        return false;
    }
    // Dividing the room avoids the overflow that multiplying a large count could bring. With 10
    // bytes after the block, 2 numbers fit and a count of 3 is refused.
    if (block.count > (message.size() - offset - sizeof(ObjectBlock)) / 4) {
        error = what + "varbind count " + std::to_string(block.count) + " beyond the message";
        return false;
    }
    return true;
}

TrapResult decode_simple(Bytes message) {
    TrapResult result;
    if (message.size() < sizeof(TrapMessage)) {
        result.error = "shorter than a trap message (" + std::to_string(length_of(message)) + " bytes)";
        return result;
    }
    ObjectBlock block;
    if (!block_at(message, offsetof(TrapMessage, object), "", block, result.error)) return result;
    std::size_t numbers = sizeof(TrapMessage);
    result.trap.trap_id = block.trap_id;
    result.trap.objects.push_back(object_of(block, message, numbers, block.count));
    // The text starts right after the last number, so its place depends on the count checked
    // above.
    if (!text_from(message, numbers + 4 * std::size_t{block.count}, result.trap.text, result.error)) return result;
    result.ok = true;
    return result;
}

TrapResult decode_compound(Bytes message) {
    TrapResult result;
    result.trap.compound = true;
    if (message.size() < sizeof(CompoundTrapMessage)) {
        result.error = "shorter than a compound trap message (" + std::to_string(length_of(message)) + " bytes)";
        return result;
    }
    auto header = record_at<CompoundTrapMessage>(message, 0);
    result.trap.extra = header.extra;
    if (header.object_count == 0) {
        result.error = "compound trap without objects";
        return result;
    }
    std::size_t offset = sizeof(CompoundTrapMessage);
    for (uint32_t n = 0; n < header.object_count; ++n) {
        std::string what = "object " + std::to_string(n) + ": ";
        // offset never passes the message's end, as block_at has checked the numbers it was
        // advanced over, so the subtraction cannot wrap. A huge object_count ends here too,
        // because each pass uses up at least one block.
        if (message.size() - offset < sizeof(ObjectBlock)) {
            result.error =
                "object " + std::to_string(n) + " of " + std::to_string(header.object_count) + " beyond the message";
            return result;
        }
        ObjectBlock block;
        if (!block_at(message, offset, what, block, result.error)) return result;
        std::size_t numbers = offset + sizeof(ObjectBlock);
        // The first object's id stands for the whole trap; later objects keep theirs in their own
        // trap_id.
        if (n == 0) result.trap.trap_id = block.trap_id;
        result.trap.objects.push_back(object_of(block, message, numbers, block.count));
        // The next block follows the numbers without padding; after the last object this is where
        // the text begins.
        offset = numbers + 4 * std::size_t{block.count};
    }
    if (!text_from(message, offset, result.trap.text, result.error)) return result;
    result.ok = true;
    return result;
}

std::string join(const std::vector<uint32_t> &values) {
    std::string out;
    for (uint32_t v : values) {
        if (!out.empty()) out += ',';
        out += std::to_string(v);
    }
    return out;
}

}  // namespace

bool is_trap_mail(Bytes message) {
    if (message.size() < sizeof(MailHeader)) return false;
    uint64_t cmd = record_at<MailHeader>(message, 0).cmd;
    return cmd == MAIL_TRAP || cmd == MAIL_COMPOUND_TRAP;
}

TrapResult decode_trap(Bytes message) {
    TrapResult result;
    // The command can be read only from a complete header. The decoders then check for their own,
    // larger structures.
    if (message.size() < sizeof(MailHeader)) {
        result.error = "shorter than a trap message (" + std::to_string(length_of(message)) + " bytes)";
        return result;
    }
    uint64_t cmd = record_at<MailHeader>(message, 0).cmd;
    if (cmd == MAIL_TRAP) return decode_simple(message);
    if (cmd == MAIL_COMPOUND_TRAP) return decode_compound(message);
    result.error = "not trap mail (cmd " + command_name(cmd) + ")";
    return result;
}

// Name and text are escaped because they come from the message. An object x with index 3, -1 and
// varbinds 1, 2 adds " object=x index=[3.-1] varbinds=[1,2]".
std::string format_trap(const DecodedTrap &trap) {
    std::string line = "id=" + std::to_string(trap.trap_id);
    for (const TrapObject &object : trap.objects) {
        line += " object=" + escape(object.name) + " index=[" + dotted(object.index) + "] varbinds=[" +
                join(object.varbinds) + "]";
    }
    line += " text=\"" + escape(trap.text) + "\"";
    return line;
}

}  // namespace tavpeer
