// A SET's value as the item's type encodes it, and the rule it must meet
// before it is sent: for `tavpeer set` and the AgentX side alike. This header
// stays clear of the library's (see agentx/subagent.h).
//
// The rule is the library's own for an item without a handler: the value's
// bytes lie within the item's reservation, its size. A RAW value may be
// shorter than the one the item holds: the agent is handed the value as it
// came, and a handler decides on its length itself, while an item without one
// takes those bytes over the start of its old ones. What a handler refuses
// beyond that is the agent's answer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tavpeer {

// The longest value one MAIL_SET carries: agents take mail of at most 2048
// bytes after mtype, and the request's fields and filler come first.
constexpr std::size_t kMaxSetValue = 1748;

enum class ValueFault { none, zero_in_text, too_long };

struct SetValue {
    std::vector<unsigned char> bytes;  // the encoding, also when it is refused
    ValueFault fault = ValueFault::none;
    std::string error;  // why it is refused
    bool ok() const { return fault == ValueFault::none; }
};

// For an item that reserves item_size bytes: UNSIGNED and SIGNED as the
// number's four bytes; STRING and OID (its dotted text) as the text and its
// terminating zero, refused when the text holds a zero byte; RAW as the
// bytes as they are. A value must fit the item.
SetValue number_value(uint16_t item_size, uint32_t bits);
SetValue text_value(uint16_t item_size, std::string_view text);
SetValue raw_value(uint16_t item_size, std::span<const unsigned char> bytes);

}  // namespace tavpeer
