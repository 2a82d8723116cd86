// Trap message layouts: a TrapMessage is the header, one ObjectBlock, the
// numbers and the text; a CompoundTrapMessage is the header, four counters, one
// ObjectBlock with its numbers per entry, and the text. Each length counts the
// payload the way the peer expects (44 + a 264-byte object record per object +
// numbers + text), which reaches past the text; those bytes stay zero.
#include "agent/trap_message.h"

#include <climits>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace tav {

namespace {

constexpr size_t kTypeLen = sizeof(int64_t);                   // mtype, not counted in the length
constexpr size_t kBlockLen = sizeof(ObjectBlock);              // 256
constexpr size_t kTrapHead = sizeof(TrapMessage);              // 296: numbers start here
constexpr size_t kCompoundHead = sizeof(CompoundTrapMessage);  // 56: blocks start here
constexpr uint64_t kTrapBase = 308;                            // length of a TrapMessage without numbers and text
constexpr uint64_t kCompoundBase = 60;                         // length of a CompoundTrapMessage without its parts
constexpr uint64_t kPerObject = 264;                           // counted per compound entry (a registry object header)
static_assert(kTrapBase == MAIL_REPLY_LEN + REG_HEADER_LEN);
static_assert(kCompoundBase == MAIL_REPLY_LEN + kCompoundHead - sizeof(MailHeader));
static_assert(kPerObject == REG_HEADER_LEN);

void put32(unsigned char *at, uint32_t value) { std::memcpy(at, &value, sizeof value); }

// The name field: at most 59 characters of a 60-byte field that may lack its zero.
std::string_view object_name(const RegistryObject *object) {
    if (object == nullptr) return TRAP_NO_OBJECT;
    return {object->name, strnlen(object->name, sizeof object->name - 1)};
}

uint32_t checked_length(uint64_t length) {
    if (length > static_cast<uint64_t>(INT_MAX) - kTypeLen) throw std::length_error("trap message too long");
    return static_cast<uint32_t>(length);
}

// Fills one ObjectBlock at block; index data only when the object is given
// and with_index is set; the numbers follow the block.
void write_block(unsigned char *block, const RegistryObject *object, bool with_index, int trap_id, uint32_t length_slot,
                 const uint32_t *varbinds, uint32_t count) {
    std::string_view name = object_name(object);
    std::memcpy(block + offsetof(ObjectBlock, name), name.data(), name.size());
    put32(block + offsetof(ObjectBlock, trap_id), static_cast<uint32_t>(trap_id));
    if (object != nullptr && with_index) {
        std::memcpy(block + offsetof(ObjectBlock, index), object->index, sizeof object->index);
        put32(block + offsetof(ObjectBlock, index_count), object->index_count);
    }
    put32(block + offsetof(ObjectBlock, length), length_slot);
    put32(block + offsetof(ObjectBlock, count), count);
    if (count > 0) std::memcpy(block + kBlockLen, varbinds, size_t{count} * sizeof(uint32_t));
}

void write_header_cmd(TrapMail &mail, uint64_t cmd) {
    mail.cmd = cmd;
    std::memcpy(mail.bytes.data() + offsetof(MailHeader, cmd), &cmd, sizeof cmd);
}

}  // namespace

std::string format_trap_text(int trap_id, std::string_view text) {
    int n = std::snprintf(nullptr, 0, "Trap-ID=%d\n\n", trap_id);
    std::string formatted(static_cast<size_t>(n), '\0');
    std::snprintf(formatted.data(), formatted.size() + 1, "Trap-ID=%d\n\n", trap_id);
    formatted += text;
    return formatted;
}

TrapMail build_trap_message(const RegistryObject *object, const uint32_t *varbinds, int count,
                            std::string_view trap_text, int trap_id) {
    bool full = object != nullptr && varbinds != nullptr && count > 0;
    uint32_t c = full ? static_cast<uint32_t>(count) : 0;
    size_t text_at = kTrapHead + size_t{c} * sizeof(uint32_t);
    TrapMail mail;
    mail.length = checked_length(kTrapBase + uint64_t{c} * sizeof(uint32_t) + trap_text.size() + 1);
    mail.bytes.assign(kTypeLen + mail.length, 0);
    write_header_cmd(mail, MAIL_TRAP);
    write_block(mail.bytes.data() + offsetof(TrapMessage, object), object, full, trap_id, mail.length, varbinds, c);
    std::memcpy(mail.bytes.data() + text_at, trap_text.data(), trap_text.size());
    return mail;
}

TrapMail build_compound_message(std::span<const TrapRef> entries, std::string_view trap_text, int trap_id,
                                uint32_t extra) {
    uint64_t claimed = 0;
    bool any_object = false, any_array = false;
    for (const TrapRef &entry : entries) {
        if (entry.count > 0) claimed += static_cast<uint64_t>(entry.count);
        any_object |= entry.object != nullptr;
        any_array |= entry.varbinds != nullptr;
    }
    if (!(any_object && any_array && claimed > 0))
        return build_trap_message(entries.empty() ? nullptr : entries.front().object, nullptr, 0, trap_text, trap_id);

    // Only numbers that have an array behind them are sent.
    auto sent_count = [](const TrapRef &entry) -> uint32_t {
        return entry.varbinds != nullptr && entry.count > 0 ? static_cast<uint32_t>(entry.count) : 0;
    };
    uint64_t total = 0;
    for (const TrapRef &entry : entries) total += sent_count(entry);
    uint64_t n = entries.size();
    TrapMail mail;
    mail.length = checked_length(kCompoundBase + n * kPerObject + total * sizeof(uint32_t) + trap_text.size() + 1);
    mail.bytes.assign(kTypeLen + mail.length, 0);
    write_header_cmd(mail, MAIL_COMPOUND_TRAP);

    unsigned char *bytes = mail.bytes.data();
    put32(bytes + offsetof(CompoundTrapMessage, object_count), static_cast<uint32_t>(n));
    put32(bytes + offsetof(CompoundTrapMessage, varbind_total), static_cast<uint32_t>(total));
    put32(bytes + offsetof(CompoundTrapMessage, length), mail.length);
    put32(bytes + offsetof(CompoundTrapMessage, extra), extra);
    size_t at = kCompoundHead;
    for (const TrapRef &entry : entries) {
        uint32_t count = sent_count(entry);
        uint32_t block_len = static_cast<uint32_t>(kBlockLen + size_t{count} * sizeof(uint32_t));
        write_block(bytes + at, entry.object, true, trap_id, block_len, entry.varbinds, count);
        at += block_len;
    }
    std::memcpy(bytes + at, trap_text.data(), trap_text.size());
    return mail;
}

}  // namespace tav
