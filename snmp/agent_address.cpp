#include "snmp/agent_address.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <string_view>

#include "snmp/local_grants.h"
#include "snmp/snmp_config.h"
#include "util/guard.h"

namespace tav {

namespace {

// The lists of the reading's agentaddress lines, joined by commas in reading
// order, as snmpd joins them.
std::string agent_addresses;
bool agent_addresses_read;

constexpr uint16_t kSnmpPort = 161;

// The transports snmpd knows besides UDP and TCP over IPv4, by the names an
// entry may start with.
constexpr std::string_view kOtherTransports[] = {
    "udp6", "udpv6",   "udpipv6", "tcp6", "tcpv6",   "tcpipv6", "unix",     "tls",   "tlstcp",
    "dtls", "dtlsudp", "ssh",     "ipx",  "aal5pvc", "pvc",     "callback", "alias", "std",
};

bool all_digits(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A port of 1 to 65535 in decimal digits.
bool read_port(std::string_view text, uint16_t &port) {
    unsigned value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || !all_digits(text) || error != std::errc() || end != text.data() + text.size() || value == 0 ||
        value > 65535)
        return false;
    port = static_cast<uint16_t>(value);
    return true;
}

// An endpoint as Net-SNMP reads one: PORT, HOST, HOST:PORT, :PORT, [HOST] or
// [HOST]:PORT. A missing host is the wildcard, a missing port 161.
bool split_endpoint(std::string_view text, std::string_view &host, uint16_t &port) {
    host = {};
    port = kSnmpPort;
    if (all_digits(text)) return read_port(text, port);
    std::size_t colon;
    if (text.front() == '[') {
        std::size_t close = text.find(']');
        if (close == std::string_view::npos) return false;
        host = text.substr(1, close - 1);
        text.remove_prefix(close + 1);
        if (text.empty()) return true;
        if (text.front() != ':') return false;
        colon = 0;
    } else {
        colon = text.rfind(':');
        host = text.substr(0, colon);
        if (colon == std::string_view::npos) return true;
    }
    return read_port(text.substr(colon + 1), port);
}

// The peer name of one entry of the list when a get from this host reaches it
// over IPv4 loopback; empty otherwise.
std::string local_peer_of(std::string_view entry) {
    std::string transport = "udp";
    if (std::size_t colon = entry.find(':'); colon != std::string_view::npos) {
        std::string_view prefix = entry.substr(0, colon);
        if (same_word(prefix, "udp") || same_word(prefix, "tcp")) {
            transport = same_word(prefix, "udp") ? "udp" : "tcp";
            entry.remove_prefix(colon + 1);
        } else if (std::any_of(std::begin(kOtherTransports), std::end(kOtherTransports),
                               [&](std::string_view name) { return same_word(prefix, name); })) {
            return "";
        }
    }
    if (entry.starts_with('/')) return "";  // a Unix socket
    std::string_view host;
    uint16_t port = kSnmpPort;
    if (!entry.empty() && !split_endpoint(entry, host, port)) return "";
    in_addr address{};
    std::string name(host);
    if (!host.empty() && inet_pton(AF_INET, name.c_str(), &address) != 1 && !resolve_host(name.c_str(), &address))
        return "";
    uint32_t host_order = ntohl(address.s_addr);
    if (host_order == INADDR_ANY)
        host_order = INADDR_LOOPBACK;
    else if ((host_order >> 24) != IN_LOOPBACKNET)
        return "";  // another host, or this one's other interfaces: a get would not come from 127.0.0.1
    address.s_addr = htonl(host_order);
    char dotted[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, &address, dotted, sizeof dotted);
    return transport + ":" + dotted + ":" + std::to_string(port);
}

// The first entry that local_peer_of takes, in snmpd's order; snmpd opens
// nothing after an entry "none".
std::string local_agent_peer() {
    std::string_view list = agent_addresses;
    while (true) {
        std::size_t comma = list.find(',');
        std::string_view entry = list.substr(0, comma);
        if (entry.size() >= 4 && same_word(entry.substr(0, 4), "none")) return "";
        std::string peer = local_peer_of(entry);
        if (!peer.empty() || comma == std::string_view::npos) return peer;
        list.remove_prefix(comma + 1);
        if (list.empty()) return "";  // snmpd ignores a comma at the end
    }
}

bool names_default_place(const char *peer) {
    if (peer == nullptr) return true;
    std::string_view text(peer);
    if (text.size() >= 4 && same_word(text.substr(0, 4), "udp:")) text.remove_prefix(4);
    return text.empty() || same_word(text, "localhost") || text == "127.0.0.1";
}

}  // namespace

void reset_agent_addresses() {
    agent_addresses.clear();
    agent_addresses_read = false;
}

// snmpd appends every line's list to the lists before it.
void parse_agent_address(const char *, char *line) {
    if (line == nullptr) return;
    guarded([&] {
        if (agent_addresses_read) agent_addresses += ',';
        agent_addresses += line;
        agent_addresses_read = true;
    });
}

std::string listening_peer_for(const char *peer) {
    if (!agent_addresses_read || !names_default_place(peer)) return "";
    return local_agent_peer();
}

}  // namespace tav
