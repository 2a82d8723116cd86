#include "trap_decode.h"

#include <cstring>

#include "text_escape.h"

namespace tavpeer {
namespace {

template <class Record>
Record record_at(const Mail &mail, std::size_t offset) {
    Record record{};
    std::memcpy(&record, mail.bytes.data() + offset, sizeof record);
    return record;
}

std::string name_of(const ObjectBlock &block) {
    return std::string(block.name, strnlen(block.name, sizeof block.name));
}

// Fills the object from a block whose varbind numbers start at numbers; the
// caller has checked that count numbers fit in the message.
TrapObject object_of(const ObjectBlock &block, const Mail &mail, std::size_t numbers, uint32_t count) {
    TrapObject object;
    object.name = name_of(block);
    object.trap_id = block.trap_id;
    uint32_t indexes = block.index_count < REG_MAX_INDEX ? block.index_count : REG_MAX_INDEX;
    for (uint32_t i = 0; i < indexes; ++i) object.index.push_back(static_cast<int32_t>(block.index[i]));
    object.varbinds.resize(count);
    if (count > 0) std::memcpy(object.varbinds.data(), mail.bytes.data() + numbers, 4 * std::size_t{count});
    return object;
}

// The zero-terminated text from offset; an unterminated one is an error.
bool text_from(const Mail &mail, std::size_t offset, std::string &text, std::string &error) {
    if (offset >= mail.bytes.size()) {
        error = "no room for the text";
        return false;
    }
    const char *start = reinterpret_cast<const char *>(mail.bytes.data() + offset);
    std::size_t room = mail.bytes.size() - offset;
    std::size_t length = strnlen(start, room);
    if (length == room) {
        error = "text not terminated within the message";
        return false;
    }
    text.assign(start, length);
    return true;
}

TrapResult decode_simple(const Mail &mail) {
    TrapResult result;
    if (mail.bytes.size() < sizeof(TrapMessage)) {
        result.error = "shorter than a trap message (" + std::to_string(mail.length()) + " bytes)";
        return result;
    }
    auto message = record_at<TrapMessage>(mail, 0);
    const ObjectBlock &block = message.object;
    if (block.index_count > REG_MAX_INDEX) {
        result.error = "index count " + std::to_string(block.index_count) + " above 15";
        return result;
    }
    std::size_t numbers = sizeof(TrapMessage);
    if (block.count > (mail.bytes.size() - numbers) / 4) {
        result.error = "varbind count " + std::to_string(block.count) + " beyond the message";
        return result;
    }
    result.trap.trap_id = block.trap_id;
    result.trap.objects.push_back(object_of(block, mail, numbers, block.count));
    if (!text_from(mail, numbers + 4 * std::size_t{block.count}, result.trap.text, result.error)) return result;
    result.ok = true;
    return result;
}

TrapResult decode_compound(const Mail &mail) {
    TrapResult result;
    result.trap.compound = true;
    if (mail.bytes.size() < sizeof(CompoundTrapMessage)) {
        result.error = "shorter than a compound trap message (" + std::to_string(mail.length()) + " bytes)";
        return result;
    }
    auto message = record_at<CompoundTrapMessage>(mail, 0);
    result.trap.extra = message.extra;
    std::size_t offset = sizeof(CompoundTrapMessage);
    for (uint32_t n = 0; n < message.object_count; ++n) {
        if (mail.bytes.size() - offset < sizeof(ObjectBlock)) {
            result.error =
                "object " + std::to_string(n) + " of " + std::to_string(message.object_count) + " beyond the message";
            return result;
        }
        auto block = record_at<ObjectBlock>(mail, offset);
        if (block.index_count > REG_MAX_INDEX) {
            result.error =
                "object " + std::to_string(n) + ": index count " + std::to_string(block.index_count) + " above 15";
            return result;
        }
        std::size_t numbers = offset + sizeof(ObjectBlock);
        if (block.count > (mail.bytes.size() - numbers) / 4) {
            result.error = "object " + std::to_string(n) + ": varbind count " + std::to_string(block.count) +
                           " beyond the message";
            return result;
        }
        if (n == 0) result.trap.trap_id = block.trap_id;
        result.trap.objects.push_back(object_of(block, mail, numbers, block.count));
        offset = numbers + 4 * std::size_t{block.count};
    }
    if (!text_from(mail, offset, result.trap.text, result.error)) return result;
    result.ok = true;
    return result;
}

std::string join(const std::vector<uint32_t> &values) {
    std::string out;
    for (uint32_t v : values) out += (out.empty() ? "" : ",") + std::to_string(v);
    return out;
}

}  // namespace

TrapResult decode_trap(const Mail &mail) {
    MailHeader header = mail.header();
    if (header.cmd == MAIL_COMPOUND_TRAP) return decode_compound(mail);
    return decode_simple(mail);
}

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
