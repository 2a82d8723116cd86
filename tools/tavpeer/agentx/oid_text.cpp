#include "oid_text.h"

#include <strings.h>

namespace tavpeer::agentx {

std::optional<std::vector<uint32_t>> parse_dotted_oid(const std::string &text) {
    std::vector<uint32_t> out;
    std::size_t at = 0;
    constexpr char kEnterprises[] = "enterprises";
    constexpr std::size_t kWord = sizeof kEnterprises - 1;
    if (text.size() >= kWord && strncasecmp(text.c_str(), kEnterprises, kWord) == 0) {
        out = {1, 3, 6, 1, 4, 1};
        at = kWord;
        if (at == text.size()) return out;
        if (text[at] != '.') return std::nullopt;
        ++at;
    } else if (!text.empty() && text[0] == '.') {
        at = 1;
    }
    while (true) {
        if (at >= text.size() || text[at] < '0' || text[at] > '9') return std::nullopt;
        uint64_t value = 0;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
            value = value * 10 + static_cast<unsigned>(text[at] - '0');
            if (value > UINT32_MAX) return std::nullopt;
            ++at;
        }
        if (out.size() == kMaxSubids) return std::nullopt;
        out.push_back(static_cast<uint32_t>(value));
        if (at == text.size()) break;
        if (text[at] != '.') return std::nullopt;
        ++at;
    }
    if (out.size() < 2) return std::nullopt;
    // The encoding joins the first two into one sub-identifier, 40 x first +
    // second. Other first two cannot be sent: the master fails the whole
    // response, or (past 2^31 after 2, where Net-SNMP's encoder overflows)
    // sends one that managers cannot read.
    if (out[0] > 2 || (out[0] < 2 && out[1] >= 40) || (out[0] == 2 && out[1] > INT32_MAX)) return std::nullopt;
    return out;
}

std::string format_dotted_oid(const std::vector<uint32_t> &oid) {
    std::string text;
    for (std::size_t i = 0; i < oid.size(); ++i) {
        if (i > 0) text += '.';
        text += std::to_string(oid[i]);
    }
    return text;
}

}  // namespace tavpeer::agentx
