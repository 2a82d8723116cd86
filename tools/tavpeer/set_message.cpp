#include "set_message.h"

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "item_codes.h"

namespace tavpeer {
namespace {

static_assert(kMaxSetValue == 8 + MAIL_MAX_BODY - sizeof(SetRequest) - tav::kMailFiller);

bool parse_number(const std::string &text, bool is_signed, uint32_t &out) {
    // strtoll and strtoull skip leading space by themselves, so it is refused here; trailing
    // characters fail the *end test below.
    if (text.empty() || std::isspace(static_cast<unsigned char>(text[0]))) return false;
    // A bare "0x" is too short to count as hexadecimal; it is read as decimal and fails at the x.
    bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    errno = 0;
    char *end = nullptr;
    if (is_signed && !hex) {
        long long v = std::strtoll(text.c_str(), &end, 10);
        if (errno != 0 || *end != '\0' || v < INT32_MIN || v > INT32_MAX) return false;
        out = static_cast<uint32_t>(static_cast<int32_t>(v));
        return true;
    }
    // strtoull accepts a minus sign and negates modulo 2^64, so "-18446744073709551615" would come
    // out as 1.
    if (text[0] == '-' || text[0] == '+') return false;
    unsigned long long v = std::strtoull(text.c_str(), &end, hex ? 16 : 10);
    if (errno != 0 || *end != '\0' || v > UINT32_MAX) return false;
    if (is_signed && v > INT32_MAX && !hex) return false;
    // For a signed item hexadecimal gives the bit pattern: 0xffffffff is stored as the bytes of
    // -1.
    out = static_cast<uint32_t>(v);
    return true;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Separators may stand between pairs, not inside one: "0a:ff" and "0aff" both give two bytes,
// "0:a" fails. Empty text succeeds with no bytes; after a failure out keeps the pairs read so far.
bool parse_hex(const std::string &text, std::vector<unsigned char> &out) {
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] == ':' || text[i] == ' ') {
            ++i;
            continue;
        }
        if (i + 1 >= text.size()) return false;
        int high = hex_digit(text[i]), low = hex_digit(text[i + 1]);
        if (high < 0 || low < 0) return false;
        out.push_back(static_cast<unsigned char>(high * 16 + low));
        i += 2;
    }
    return true;
}

}  // namespace

EncodedValue encode_value(const RegistryItem &item, const std::string &text) {
    EncodedValue result;
    SetValue value;
    switch (item.type) {
        case kTypeUnsigned:
        case kTypeSigned: {
            uint32_t number = 0;
            if (!parse_number(text, item.type == kTypeSigned, number)) {
                result.error = "not a " + std::string(item.type == kTypeSigned ? "signed" : "unsigned") +
                               " 32-bit number: " + text;
                return result;
            }
            value = number_value(item.size, number);
            break;
        }
        case kTypeString:
        case kTypeOid:
            value = text_value(item.size, text);
            break;
        case kTypeRaw: {
            std::vector<unsigned char> bytes;
            if (!parse_hex(text, bytes)) {
                result.error = "not hexadecimal bytes: " + text;
                return result;
            }
            value = raw_value(item.size, bytes);
            break;
        }
        default:
            result.error = "item has unknown type " + std::to_string(item.type);
            return result;
    }
    result.ok = value.ok();
    result.bytes = std::move(value.bytes);
    result.error = std::move(value.error);
    return result;
}

SetMessage make_set_request(int64_t agent_pid, int64_t queue, int64_t own_mailbox, uint32_t seq,
                            std::string_view object_name, uint32_t item_number, std::span<const unsigned char> value) {
    SetMessage result;
    // Zero filler after the value, as the library's own messages carry it.
    std::size_t total = sizeof(SetRequest) + value.size() + tav::kMailFiller;
    if (value.size() > kMaxSetValue) {
        result.error = "value of " + std::to_string(value.size()) + " bytes too long for one message";
        return result;
    }
    if (object_name.size() >= REG_NAME_LEN) {
        result.error = "object name too long";
        return result;
    }
    SetRequest request{};
    request.header.mtype = agent_pid;
    request.header.dest_mbox = queue;
    request.header.src_mbox = own_mailbox;
    request.header.seq_id = seq;
    request.header.cmd = MAIL_SET;
    std::memcpy(request.name, object_name.data(), object_name.size());
    request.opcode = REG_OP_SET;
    request.item_index = item_number;
    request.value_length = static_cast<uint32_t>(value.size());
    result.bytes.assign(total, 0);
    std::memcpy(result.bytes.data(), &request, sizeof request);
    if (!value.empty()) std::memcpy(result.bytes.data() + sizeof request, value.data(), value.size());
    result.ok = true;
    return result;
}

}  // namespace tavpeer
