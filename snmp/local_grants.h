// What snmpd grants a request that comes from 127.0.0.1 with a given
// community, worked out as snmpd does it: the first entry in reading order (a
// com2sec line or a community line, whatever its source) whose community and
// source take the request decides; a com2sec line then leads through the group
// of the request's SNMP version to the best access line and its views. The
// community search keeps only candidates that this says snmpd will answer.
#pragma once

#include <netinet/in.h>

#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tav {

enum class Grant { none, read, write };
enum class SnmpVersion { v1, v2c };
enum class CommunityKeyword { rocommunity, rwcommunity, authcommunity };

// The community keyword a line starts with, in any case, as the reader hands
// it over; none for another keyword.
std::optional<CommunityKeyword> community_keyword(const char *keyword);

// Resolves a host name to its first IPv4 address, as snmpd does for the
// sources of its lines; replaceable so that a fuzzer never waits for DNS.
using HostLookup = bool (*)(const char *name, in_addr *address);
HostLookup set_host_lookup(HostLookup lookup);
// A host name's first IPv4 address through the lookup in place.
bool resolve_host(const char *name, in_addr *address);

// Whether a context field of an access line (split at blanks, quotes and
// all) names the default context (written ""), the one of the library's
// requests.
bool is_default_context(std::string_view context);

// Whether snmpd refuses a com2sec entry, its own or the one a community line
// makes, for this source and community: an empty one, or the placeholders of
// snmpd's example configuration (the community COMMUNITY, a source starting
// with NETWORK), which it refuses with "example config ... not properly
// configured".
bool refused_by_snmpd(std::string_view source, std::string_view community);

// Whether a source of a com2sec or community line ("default", an address, a
// network as address/bits or address/mask, a host name) takes in requests from
// 127.0.0.1. An empty source is a community line's default.
bool source_takes_loopback(std::string_view source);

// Whether a view subtree covers the vendor subtree.
bool covers_vendor_subtree(std::string_view subtree);

// What the types of an authcommunity line ("read", "write", "notify" and the
// others snmpd knows, joined by commas) let a get do: read, or write as well;
// none for a type snmpd does not know.
Grant authcommunity_rights(std::string_view types);

class LocalGrants {
public:
    void clear();

    // The lines of a reading, each in its words without the keyword, as
    // snmpd splits them: read_words for community, com2sec and group lines,
    // blanks for access lines.
    void add_community_line(CommunityKeyword keyword, std::span<const std::string> words);
    void add_com2sec(std::span<const std::string> fields);
    void add_group(std::span<const std::string> fields);
    void add_access(std::span<const std::string_view> fields);

    Grant grant(std::string_view community, SnmpVersion version);

private:
    // A com2sec line, or a community line with the grant it makes itself.
    struct Entry {
        std::string community, source;
        bool default_context = true;
        bool community_line = false;
        std::string secname;         // com2sec lines
        Grant rights = Grant::none;  // community lines, from the keyword
        enum class Reach { everything, subtree, view, nothing } reach = Reach::everything;
        std::string reach_name;  // the OID or the view of a community line
    };
    struct GroupLine {
        SnmpVersion version;
        std::string secname, group;
    };
    // Only access lines that can serve a community request in the default
    // context: level noauth, model any, v1 or v2c, context "".
    struct AccessLine {
        std::string group, read_view, write_view;
        bool any_model;
        SnmpVersion version;
        bool exact_context;
    };

    const Entry *first_match(std::string_view community);
    Grant community_line_grant(const Entry &entry) const;
    Grant vacm_grant(std::string_view secname, SnmpVersion version) const;

    std::vector<Entry> entries_;
    std::vector<GroupLine> groups_;
    std::vector<AccessLine> access_;
    std::map<std::string, bool, std::less<>> takes_loopback_;  // per source text, looked up once
};

}  // namespace tav
