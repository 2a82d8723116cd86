// Feeds arbitrary snmpd configuration lines straight to the line handlers of
// the community search and the trap sinks, then lets the reading's decision
// choose a community and asks find_community_string and find_trap_community
// for what they hand back. Each line is a keyword, one blank or tab, and the
// rest; a keyword the reading registers goes to its own handler, any other to
// a handler picked by its length, so every handler also sees keywords it does
// not expect. The same lines are read once without and once with a
// read-write preference.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_files.h"
#include "snmp/local_grants.h"
#include "snmp/snmp_config.h"
#include "snmpd_decision.h"

namespace {

using Handler = void (*)(const char *, char *);

struct Route {
    std::string_view keyword;
    Handler handler;
};
constexpr Route kRoutes[] = {
    {"rocommunity", tav::parse_config_commstr},
    {"rwcommunity", tav::parse_config_commstr},
    {"authcommunity", tav::parse_config_commstr},
    {"com2sec", tav::parse_com2sec},
    {"group", tav::parse_group},
    {"view", tav::parse_view},
    {"access", tav::parse_access},
    {"trapcommunity", tav::parse_trap_commstr},
    {"trapsink", tav::parse_trap_hosts},
};
constexpr Handler kHandlers[] = {
    tav::parse_config_commstr, tav::parse_com2sec,      tav::parse_group,      tav::parse_view,
    tav::parse_access,         tav::parse_trap_commstr, tav::parse_trap_hosts,
};

Handler route(std::string_view keyword) {
    for (const Route &r : kRoutes)
        if (r.keyword == keyword) return r.handler;
    return kHandlers[keyword.size() % std::size(kHandlers)];
}

void read_lines(std::string_view text, int32_t want_rw) {
    tav::begin_reading(want_rw);
    while (!text.empty()) {
        size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        size_t blank = line.find_first_of(" \t");
        std::string keyword(line.substr(0, blank));
        // The rest in a buffer of its own length, so that reading past it shows.
        std::string_view rest = blank == std::string_view::npos ? std::string_view() : line.substr(blank + 1);
        std::vector<char> buffer(rest.begin(), rest.end());
        buffer.push_back('\0');
        route(keyword)(keyword.c_str(), buffer.data());
    }
    tav::finish_reading();

    snmpdfuzz::check_decision(want_rw);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    tav::set_host_lookup(snmpdfuzz::lookup_host);
    // The one reading of the process happens here, over an empty directory;
    // later calls hand back whatever the lines fed below decided.
    const std::string &dir = fuzzfiles::scratch_dir();
    setenv("SNMPCONFPATH", dir.c_str(), 1);
    setenv("HOME", dir.c_str(), 1);
    setenv("SNMP_PERSISTENT_DIR", dir.c_str(), 1);
    unsetenv("SNMP_PERSISTENT_FILE");
    fuzzfiles::quiet_agent_log();
    int32_t rw = 0;
    free(find_community_string(&rw));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string_view text(reinterpret_cast<const char *>(data), size);
    read_lines(text, 0);
    read_lines(text, 1);
    return 0;
}
