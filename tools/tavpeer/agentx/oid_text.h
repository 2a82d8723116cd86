// Object identifiers as agents keep them in OID items: dotted text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tavpeer::agentx {

// At most this many sub-identifiers, as in SNMP.
constexpr std::size_t kMaxSubids = 128;

// "1.3.6.1.4.1.9047", with or without a leading dot, or with "enterprises"
// for 1.3.6.1.4.1; at least two sub-identifiers of 32 bits each, the first
// two as SNMP can send them (first 0, 1 or 2; second below 40 after 0 or 1,
// at most 2^31 - 1 after 2).
std::optional<std::vector<uint32_t>> parse_dotted_oid(const std::string &text);
// "1.3.6.1.4.1.9047" (no leading dot).
std::string format_dotted_oid(const std::vector<uint32_t> &oid);

}  // namespace tavpeer::agentx
