#include "snmp/local_grants.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <charconv>
#include <cstdint>

#include "tavcommon.h"
#include "snmp/snmp_config.h"

namespace tav {

namespace {

// Asking for AF_INET alone is what makes the cast to sockaddr_in valid. The address is copied out
// before the result list is freed.
bool lookup_host(const char *name, in_addr *address) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo *found = nullptr;
    if (getaddrinfo(name, nullptr, &hints, &found) != 0 || found == nullptr) return false;
    *address = reinterpret_cast<const sockaddr_in *>(found->ai_addr)->sin_addr;
    freeaddrinfo(found);
    return true;
}

// Shared by the whole process; set_host_lookup returns the previous function so that a caller can
// put it back.
HostLookup host_lookup = lookup_host;

// A network mask written as a number of leading bits or as a dotted mask.
bool parse_mask(std::string_view text, uint32_t &mask) {
    if (text.find('.') != std::string_view::npos) {
        in_addr dotted{};
        if (inet_pton(AF_INET, std::string(text).c_str(), &dotted) != 1) return false;
        mask = ntohl(dotted.s_addr);
        return true;
    }
    unsigned bits = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), bits);
    // The number must fill the whole text, so "8x" is refused, as are an empty text and anything
    // above 32.
    if (error != std::errc() || end != text.data() + text.size() || text.empty() || bits > 32) return false;
    // Shifting a 32-bit value by 32 is undefined, hence the separate case for 0 bits. For 8 bits
    // the shift is 24 and the mask 0xFF000000.
    mask = bits == 0 ? 0 : ~uint32_t{0} << (32 - bits);
    return true;
}

bool parse_version(std::string_view model, SnmpVersion &version) {
    if (same_word(model, "v1")) {
        version = SnmpVersion::v1;
        return true;
    }
    if (same_word(model, "v2c")) {
        version = SnmpVersion::v2c;
        return true;
    }
    return false;
}

}  // namespace

bool is_default_context(std::string_view context) { return context == "\"\"" || context == "''"; }

std::optional<CommunityKeyword> community_keyword(const char *keyword) {
    if (is_keyword(keyword, "rocommunity")) return CommunityKeyword::rocommunity;
    if (is_keyword(keyword, "rwcommunity")) return CommunityKeyword::rwcommunity;
    if (is_keyword(keyword, "authcommunity")) return CommunityKeyword::authcommunity;
    return std::nullopt;
}

bool refused_by_snmpd(std::string_view source, std::string_view community) {
    return source.empty() || community.empty() || community == "COMMUNITY" || source.starts_with("NETWORK");
}

bool resolve_host(const char *name, in_addr *address) { return host_lookup(name, address); }

HostLookup set_host_lookup(HostLookup lookup) {
    HostLookup previous = host_lookup;
    host_lookup = lookup;
    return previous;
}

// A get needs reading, so "write" alone yields none, while "read,write" yields write and
// "log,read" yields read. Empty pieces between commas are skipped.
Grant authcommunity_rights(std::string_view types) {
    bool read = false, write = false;
    while (!types.empty()) {
        std::size_t comma = types.find(',');
        std::string_view kind = types.substr(0, comma);
        types.remove_prefix(comma == std::string_view::npos ? types.size() : comma + 1);
        if (kind.empty() || kind == "log" || kind == "execute" || kind == "net" || kind == "notify") continue;
        if (kind == "read")
            read = true;
        else if (kind == "write")
            write = true;
        else
            return Grant::none;  // snmpd refuses the line
    }
    return !read ? Grant::none : write ? Grant::write : Grant::read;
}

bool source_takes_loopback(std::string_view source) {
    if (source.empty() || source == "default") return true;
    std::size_t slash = source.find('/');
    std::string host(source.substr(0, slash));
    // Without a slash all 32 bits count, so the source must then be exactly 127.0.0.1.
    uint32_t mask = ~uint32_t{0};
    if (slash != std::string_view::npos && !parse_mask(source.substr(slash + 1), mask)) return false;
    in_addr address{};
    // Text that is not a dotted address is taken as a host name, which may wait for the resolver;
    // first_match therefore remembers each answer.
    if (inet_pton(AF_INET, host.c_str(), &address) != 1 && !host_lookup(host.c_str(), &address)) return false;
    uint32_t network = ntohl(address.s_addr);
    if ((network & ~mask) != 0) return false;  // snmpd refuses such a line
    return (INADDR_LOOPBACK & mask) == network;
}

// A leading part of one of the vendor subtree's two spellings that ends where
// a sub-identifier ends (.1.3.6.1.4.1.90 is a leading part of the text but
// names another enterprise).
bool covers_vendor_subtree(std::string_view subtree) {
    for (std::string_view vendor : {std::string_view(".1.3.6.1.4.1.9047"), std::string_view("enterprises.9047")}) {
        // The size test comes first because indexing at the full length would read past the view.
        // A subtree longer than the vendor's does not cover it.
        if (vendor.starts_with(subtree) && (subtree.size() == vendor.size() || vendor[subtree.size()] == '.'))
            return true;
    }
    return false;
}

void LocalGrants::clear() {
    entries_.clear();
    groups_.clear();
    access_.clear();
    // Forgotten too, so that the next reading resolves host names afresh.
    takes_loopback_.clear();
}

// KEYWORD [TYPES] COMMUNITY [SOURCE [OID | -V VIEW [CONTEXT]]]
void LocalGrants::add_community_line(CommunityKeyword keyword, std::span<const std::string> words) {
    std::size_t at = 0;
    Entry entry;
    entry.community_line = true;
    entry.rights = keyword == CommunityKeyword::rwcommunity ? Grant::write : Grant::read;
    if (keyword == CommunityKeyword::authcommunity) {
        if (words.empty()) return;
        entry.rights = authcommunity_rights(words[at++]);
    }
    if (words.size() <= at) return;
    entry.community = words[at];
    entry.source = words.size() > at + 1 ? words[at + 1] : "default";
    if (refused_by_snmpd(entry.source, entry.community)) return;
    if (words.size() > at + 2) {
        if (words[at + 2] != "-V") {
            entry.reach = Entry::Reach::subtree;
            entry.reach_name = words[at + 2];
        } else if (words.size() > at + 3) {
            entry.reach = Entry::Reach::view;
            entry.reach_name = words[at + 3];
            // No context: every context; "" only the default one; a name
            // ending in * those it begins.
            entry.default_context = words.size() <= at + 4 || words[at + 4].empty() || words[at + 4] == "*";
        } else {
            entry.reach = Entry::Reach::nothing;
        }
    }
    entries_.push_back(std::move(entry));
}

// com2sec [-Cn CONTEXT] SECNAME SOURCE COMMUNITY
void LocalGrants::add_com2sec(std::span<const std::string> fields) {
    std::size_t at = 0;
    Entry entry;
    if (!fields.empty() && fields[0] == "-Cn") {
        if (fields.size() < 2) return;
        entry.default_context = fields[1].empty();
        at = 2;
    }
    if (fields.size() < at + 3 || fields[at].empty() || refused_by_snmpd(fields[at + 1], fields[at + 2])) return;
    entry.secname = fields[at];
    entry.source = fields[at + 1];
    entry.community = fields[at + 2];
    entries_.push_back(std::move(entry));
}

// group GROUP MODEL SECNAME
void LocalGrants::add_group(std::span<const std::string> fields) {
    SnmpVersion version;
    if (fields.size() < 3 || !parse_version(fields[1], version)) return;
    groups_.push_back({version, fields[2], fields[0]});
}

// access GROUP CONTEXT MODEL LEVEL PREFIX READ WRITE NOTIFY
void LocalGrants::add_access(std::span<const std::string_view> fields) {
    if (fields.size() < 8 || !is_default_context(fields[1])) return;
    if (!same_word(fields[3], "noauth") && !same_word(fields[3], "noAuthNoPriv")) return;
    if (fields[4] != "exact" && fields[4] != "prefix") return;
    AccessLine line{std::string(fields[0]), std::string(fields[5]), std::string(fields[6]), false,
                    SnmpVersion::v1,        fields[4] == "exact"};
    // With "any" the version stored in the line stays at its initial v1 and is not looked at.
    line.any_model = same_word(fields[2], "any");
    if (!line.any_model && !parse_version(fields[2], line.version)) return;
    access_.push_back(std::move(line));
}

// Not const, because first_match may add to the cache of source answers.
Grant LocalGrants::grant(std::string_view community, SnmpVersion version) {
    const Entry *entry = first_match(community);
    if (entry == nullptr || !entry->default_context) return Grant::none;
    return entry->community_line ? community_line_grant(*entry) : vacm_grant(entry->secname, version);
}

const LocalGrants::Entry *LocalGrants::first_match(std::string_view community) {
    for (const Entry &entry : entries_) {
        if (entry.community != community) continue;
        auto known = takes_loopback_.find(entry.source);
        if (known == takes_loopback_.end())
            known = takes_loopback_.emplace(entry.source, source_takes_loopback(entry.source)).first;
        if (known->second) return &entry;
    }
    return nullptr;
}

// A community line grants both SNMP versions.
Grant LocalGrants::community_line_grant(const Entry &entry) const {
    switch (entry.reach) {
        case Entry::Reach::everything:
            return entry.rights;
        case Entry::Reach::subtree:
            return covers_vendor_subtree(entry.reach_name) ? entry.rights : Grant::none;
        case Entry::Reach::view:
            // parse_view lists a view only when it includes the vendor subtree, so finding the
            // name is enough to know that the view covers it.
            return find_list_item(view_list, entry.reach_name) != nullptr ? entry.rights : Grant::none;
        case Entry::Reach::nothing:
            break;
    }
    return Grant::none;
}

// The first group line of the version and security name; of its access lines
// the one snmpd picks: its own model before any, then an exact context before
// a prefix, then the first.
Grant LocalGrants::vacm_grant(std::string_view secname, SnmpVersion version) const {
    const GroupLine *group = nullptr;
    for (const GroupLine &line : groups_)
        if (line.version == version && line.secname == secname) {
            group = &line;
            break;
        }
    if (group == nullptr) return Grant::none;
    const AccessLine *best = nullptr;
    int best_rank = -1;
    for (const AccessLine &line : access_) {
        if (line.group != group->group || (!line.any_model && line.version != version)) continue;
        // Own model with exact context ranks 3, own model with prefix 2, any model with exact 1,
        // any with prefix 0.
        int rank = (line.any_model ? 0 : 2) + (line.exact_context ? 1 : 0);
        // The strict comparison keeps the earlier line on a tie, and starting from -1 lets a line
        // of rank 0 be chosen.
        if (rank > best_rank) {
            best = &line;
            best_rank = rank;
        }
    }
    // The best line is final: if its read view is not listed the answer is none, even when a
    // lower-ranked line or the write view would fit.
    if (best == nullptr || find_list_item(view_list, best->read_view) == nullptr) return Grant::none;
    return find_list_item(view_list, best->write_view) != nullptr ? Grant::write : Grant::read;
}

}  // namespace tav
