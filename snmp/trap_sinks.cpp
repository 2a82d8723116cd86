// Where traps go: the "trapsink" lines and the "trapcommunity" of snmpd's
// configuration, collected during the community search's reading.
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "tavcommon.h"
#include "snmp/snmp_config.h"

namespace tav {

char trap_community[kCommunitySize];

namespace {

constexpr uint16_t kDefaultTrapPort = 162;

// A decimal number as the C library's atoi reads it (leading white space and
// a sign, up to the first non-digit, no digits give 0), kept modulo 65536;
// the arithmetic stays in 16 bits so that no length of digits can overflow.
uint16_t port_from_text(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size() && kWhiteSpace.find(text[at]) != std::string_view::npos) ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
    uint16_t value = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at)
        value = static_cast<uint16_t>(value * 10u + static_cast<unsigned>(text[at] - '0'));
    return negative ? static_cast<uint16_t>(0u - value) : value;
}

// Adds or overwrites the record of a host. When the block cannot grow the
// new line is dropped and the sinks read so far are kept.
void store_sink(const TrapSink &sink) {
    for (int32_t i = 0; i < trapconfcount; ++i) {
        if (std::strncmp(trapconf[i].host, sink.host, sizeof sink.host) == 0) {
            trapconf[i] = sink;
            return;
        }
    }
    auto *grown = static_cast<TrapSink *>(
        std::realloc(trapconf, (static_cast<std::size_t>(trapconfcount) + 1) * sizeof(TrapSink)));
    if (grown == nullptr) return;
    trapconf = grown;
    trapconf[trapconfcount++] = sink;
}

}  // namespace

void reset_trap_state() {
    trap_community[0] = '\0';
    std::free(trapconf);
    trapconf = nullptr;
    trapconfcount = 0;
}

void parse_trap_commstr(const char *keyword, char *line) {
    if (!is_keyword(keyword, "trapcommunity") || line == nullptr) return;
    std::string_view text(line);
    std::size_t end = text.find_last_not_of(kWhiteSpace);
    if (end == std::string_view::npos) return;
    text = text.substr(0, end + 1);
    text.remove_prefix(text.find_first_not_of(kWhiteSpace));
    copy_cut(trap_community, sizeof trap_community, text);
}

void parse_trap_hosts(const char *keyword, char *line) {
    if (!is_keyword(keyword, "trapsink") || line == nullptr) return;
    std::string_view fields[3];  // host, community, port; later fields are not looked at
    std::size_t count = split_fields(line, " \t", fields);
    if (count == 0) return;
    TrapSink sink;
    std::memset(&sink, 0, sizeof sink);
    copy_cut(sink.host, sizeof sink.host, fields[0]);
    if (count >= 2) {
        copy_cut(sink.community, sizeof sink.community, fields[1]);
        sink.port = count >= 3 ? port_from_text(fields[2]) : kDefaultTrapPort;
    } else {
        copy_cut(sink.community, sizeof sink.community, trap_community);
        sink.port = kDefaultTrapPort;
    }
    store_sink(sink);
}

char *find_trap_community() {
    // Only to make the reading happen; no read-write preference.
    int32_t rw = 0;
    std::free(find_community_string(rw));
    return strdup(trap_community[0] != '\0' ? trap_community : "public");
}

}  // namespace tav
