// The community an agent uses towards the local snmpd, found in snmpd's own
// configuration: community lines first, otherwise the VACM chain
// access -> group -> com2sec, with the read and write views covering the
// vendor subtree. A candidate counts only when snmpd would answer the
// library's own get with it (local_grants.h); one that snmpd answers through
// SNMPv1 is preferred, and one that it answers only through SNMPv2c makes the
// session speak SNMPv2c.
#include <pwd.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "agent/agent_log.h"
#include "tavcommon.h"
#include "snmp/agent_address.h"
#include "snmp/config_words.h"
#include "snmp/local_grants.h"
#include "snmp/netsnmp_api.h"
#include "snmp/snmp_config.h"
#include "util/guard.h"

namespace tav {

char snmp_community[kCommunitySize];
int32_t community_is_rw;
bool community_is_v2c_only;

namespace {

int32_t want_rw;
int32_t config_reads;

// A community line whose source makes it a candidate, in reading order.
struct CommunityLine {
    std::string community;
    bool rw;
};
std::vector<CommunityLine> community_lines;
LocalGrants local_grants;

constexpr std::string_view kBlanks = " \t\n";

using LineHandler = void (*)(const char *, char *);
struct Keyword {
    const char *name;
    LineHandler handler;
};

// Registered in this order for each configuration type.
constexpr Keyword kKeywords[] = {
    {"rocommunity", parse_config_commstr},
    {"rwcommunity", parse_config_commstr},
    {"rouser", parse_config_commstr},
    {"rwuser", parse_config_commstr},
    {"com2sec", parse_com2sec},
    {"group", parse_group},
    {"view", parse_view},
    {"access", parse_access},
    {"sysLocation", parse_config_commstr},
    {"sysContact", parse_config_commstr},
    {"authtrapenable", parse_config_commstr},
    {"proc", parse_config_commstr},
    {"procfix", parse_config_commstr},
    {"exec", parse_config_commstr},
    {"execfix", parse_config_commstr},
    {"disk", parse_config_commstr},
    {"load", parse_config_commstr},
    {"file", parse_config_commstr},
    {"engineBoots", parse_config_commstr},
    {"engineID", parse_config_commstr},
    {"createUser", parse_config_commstr},
    {"oldEngineID", parse_config_commstr},
    {"trapcommunity", parse_trap_commstr},
    {"trapsink", parse_trap_hosts},
    {"trap2sink", parse_trap_hosts},
    {"informsink", parse_trap_hosts},
    {"pass", parse_trap_hosts},
    {"psysname", parse_trap_hosts},
    {"agentaddress", parse_agent_address},
    {"dlmod", parse_trap_hosts},
    {"authcommunity", parse_config_commstr},  // the current form of rocommunity and rwcommunity
};
constexpr const char *kConfigTypes[] = {"snmpd", "ucdsnmpd"};

bool is_local_source(std::string_view source) { return source == "127.0.0.1" || source == "localhost"; }

// A name that does not fit a 34-byte field is refused rather than cut: a cut
// security, group or view name could match another name, and a cut community
// would never be accepted by the daemon.
bool fits_name(std::string_view name) { return name.size() < VACM_NAME_LEN; }

template <class Entry>
Entry *new_entry() {
    return static_cast<Entry *>(std::calloc(1, sizeof(Entry)));
}

template <class Entry>
void push_front(Entry *&head, Entry *entry) {
    entry->next = head;
    head = entry;
}

constexpr std::size_t kLongestHome = 180;

// The effective user's home directory from the password database, when it is
// an absolute path that fits.
bool account_home(char (&home)[kLongestHome + 1]) {
    passwd entry{};
    passwd *found = nullptr;
    char buffer[16384];
    if (getpwuid_r(geteuid(), &entry, buffer, sizeof buffer, &found) != 0 || found == nullptr ||
        found->pw_dir == nullptr || found->pw_dir[0] != '/')
        return false;
    std::size_t length = std::strlen(found->pw_dir);
    if (length > kLongestHome) return false;
    std::memcpy(home, found->pw_dir, length + 1);
    return true;
}

// The search path names HOME's .snmp directory, or where HOME is unset or
// empty the account's. Without a home to use (HOME too long, no account home)
// it names none: "~/.snmp" would be read from the working directory, which
// may be another user's.
void set_search_path() {
    if (std::getenv("SNMPCONFPATH") != nullptr) return;
    char account[kLongestHome + 1];
    const char *home = std::getenv("HOME");
    if (home == nullptr || home[0] == '\0')
        home = account_home(account) ? account : nullptr;
    else if (std::strlen(home) > kLongestHome)
        home = nullptr;
    char path[256];
    if (home != nullptr)
        std::snprintf(path, sizeof path, "/etc:/etc/snmp:/usr/share/snmp:/usr/lib/snmp:%s/.snmp:/var/ucd-snmp", home);
    else
        std::snprintf(path, sizeof path, "/etc:/etc/snmp:/usr/share/snmp:/usr/lib/snmp:/var/ucd-snmp");
    if (setenv("SNMPCONFPATH", path, 1) != 0)
        tav::agentlog(stderr, "find_community_string: setenv on SNMPCONFPATH failed!\n");
}

// Gives each group the community of the last com2sec line of its security
// name and drops the groups without one; the result is in reading order.
void join_groups_to_communities() {
    GroupEntry *old_list = group_list;
    group_list = nullptr;
    while (old_list != nullptr) {
        GroupEntry *entry = old_list;
        old_list = entry->next;
        const Com2SecEntry *source = find_list_item(com2sec_list, entry->secname);
        if (source == nullptr) {
            std::free(entry);
            continue;
        }
        std::memcpy(entry->community, source->community, sizeof entry->community);
        push_front(group_list, entry);
    }
}

// The community lines' decision among those snmpd answers through `version`:
// the first one, or for a read-write preference the first that grants
// writing, else the last. A line grants writing when it says so and snmpd
// lets its community write.
bool choose_from_community_lines(SnmpVersion version) {
    const CommunityLine *chosen = nullptr;
    bool chosen_rw = false;
    for (const CommunityLine &line : community_lines) {
        if (line.community.size() >= kCommunitySize) continue;  // cut, it would never be answered
        Grant grant = local_grants.grant(line.community, version);
        if (grant == Grant::none) continue;
        chosen = &line;
        chosen_rw = line.rw && grant == Grant::write;
        if (want_rw == 0 || chosen_rw) break;
    }
    if (chosen == nullptr) return false;
    copy_cut(snmp_community, sizeof snmp_community, chosen->community);
    community_is_rw = chosen_rw ? 1 : 0;
    return true;
}

// The VACM decision among communities snmpd answers through `version`: the
// last access line (in reading order) that grants writing wins; otherwise
// the first one that grants reading.
bool choose_from_access_lines(SnmpVersion version) {
    const char *candidate = nullptr;
    for (const AccessEntry *access = access_list; access != nullptr; access = access->next) {
        const GroupEntry *group = find_list_item(group_list, access->group);
        if (group == nullptr || find_list_item(view_list, access->read_view) == nullptr) continue;
        Grant grant = local_grants.grant(group->community, version);
        if (grant == Grant::none) continue;
        candidate = group->community;
        if (grant == Grant::write && find_list_item(view_list, access->write_view) != nullptr) {
            community_is_rw = 1;
            break;
        }
    }
    if (candidate == nullptr) return false;
    copy_cut(snmp_community, sizeof snmp_community, candidate);
    return true;
}

bool decide() {
    constexpr SnmpVersion kVersions[] = {SnmpVersion::v1, SnmpVersion::v2c};
    for (SnmpVersion version : kVersions) {
        if (choose_from_community_lines(version)) {
            community_is_v2c_only = version == SnmpVersion::v2c;
            return true;
        }
    }
    join_groups_to_communities();
    for (SnmpVersion version : kVersions) {
        if (choose_from_access_lines(version)) {
            community_is_v2c_only = version == SnmpVersion::v2c;
            return true;
        }
    }
    return false;
}

}  // namespace

bool read_configuration(int32_t rw) {
    const NetSnmpApi *api = netsnmp("find_community_string");
    if (api == nullptr) return false;
    set_search_path();
    ++config_reads;
    begin_reading(rw);
    for (const char *type : kConfigTypes)
        for (const Keyword &keyword : kKeywords)
            api->register_config_handler(type, keyword.name, keyword.handler, nullptr, "");
    api->read_configs();
    finish_reading();
    return true;
}

void begin_reading(int32_t rw) {
    want_rw = rw;
    snmp_community[0] = '\0';
    community_is_rw = 0;
    community_is_v2c_only = false;
    community_lines.clear();
    local_grants.clear();
    reset_agent_addresses();
    reset_trap_state();
    delete_list(com2sec_list);
    com2sec_list = nullptr;
    delete_list(group_list);
    group_list = nullptr;
    delete_list(view_list);
    view_list = nullptr;
    delete_list(access_list);
    access_list = nullptr;
}

void finish_reading() {
    if (guarded(false, decide)) return;
    snmp_community[0] = '\0';
    community_is_rw = 0;
    community_is_v2c_only = false;
}

void copy_cut(char *field, std::size_t size, std::string_view text) {
    std::size_t length = text.size() < size ? text.size() : size - 1;
    std::memcpy(field, text.data(), length);
    std::memset(field + length, 0, size - length);
}

std::size_t split_fields(std::string_view text, std::string_view separators, std::span<std::string_view> out) {
    std::size_t count = 0;
    while (count < out.size()) {
        std::size_t start = text.find_first_not_of(separators);
        if (start == std::string_view::npos) break;
        text.remove_prefix(start);
        std::size_t end = text.find_first_of(separators);
        out[count++] = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end);
    }
    return count;
}

void parse_config_commstr(const char *keyword, char *line) {
    std::optional<CommunityKeyword> kind = community_keyword(keyword);
    if (!kind || line == nullptr) return;
    guarded([&] {
        // [TYPES] COMMUNITY [SOURCE [OID | -V VIEW [CONTEXT]]]
        std::string words[6];
        std::span<const std::string> all(words, read_words(line, words));
        local_grants.add_community_line(*kind, all);
        bool rw = kind == CommunityKeyword::rwcommunity;
        if (kind == CommunityKeyword::authcommunity) {
            Grant rights = !all.empty() ? authcommunity_rights(all[0]) : Grant::none;
            if (rights == Grant::none) return;
            rw = rights == Grant::write;
            all = all.subspan(1);
        }
        if (all.empty() || all[0].empty()) return;
        bool has_source = all.size() > 1 && !all[1].empty(), has_restriction = all.size() > 2;
        if (has_source && !(is_local_source(all[1]) && !has_restriction)) return;
        community_lines.push_back({all[0], rw});
    });
}

void parse_com2sec(const char *, char *line) {
    if (line == nullptr) return;
    guarded([&] {
        std::string fields[5];  // [-Cn CONTEXT] SECNAME SOURCE COMMUNITY
        std::span<const std::string> rest(fields, read_words(line, fields));
        local_grants.add_com2sec(rest);
        if (!rest.empty() && rest[0] == "-Cn") {
            // A line for a named context serves none of the library's requests.
            if (rest.size() < 2 || !rest[1].empty()) return;
            rest = rest.subspan(2);
        }
        if (rest.size() < 3) return;
        const std::string &secname = rest[0], &source = rest[1], &community = rest[2];
        if (!is_local_source(source) || !fits_name(secname) || !fits_name(community)) return;
        auto *entry = new_entry<Com2SecEntry>();
        if (entry == nullptr) return;
        copy_cut(entry->secname, sizeof entry->secname, secname);
        copy_cut(entry->community, sizeof entry->community, community);
        push_front(com2sec_list, entry);
    });
}

void parse_group(const char *, char *line) {
    if (line == nullptr) return;
    guarded([&] {
        std::string fields[3];
        std::span<const std::string> all(fields, read_words(line, fields));
        local_grants.add_group(all);
        if (all.size() < 3) return;
        const auto &[group, model, secname] = fields;
        if ((model != "v1" && model != "v2c") || !fits_name(group) || !fits_name(secname)) return;
        auto *entry = new_entry<GroupEntry>();
        if (entry == nullptr) return;
        copy_cut(entry->group, sizeof entry->group, group);
        copy_cut(entry->secname, sizeof entry->secname, secname);
        push_front(group_list, entry);
    });
}

void parse_view(const char *, char *line) {
    std::string_view fields[3];  // a mask after the subtree is not looked at
    if (line == nullptr || split_fields(line, kBlanks, fields) < 3) return;
    const auto &[view, kind, subtree] = fields;
    if (kind != "included" || !covers_vendor_subtree(subtree) || !fits_name(view)) return;
    auto *entry = new_entry<ViewEntry>();
    if (entry == nullptr) return;
    copy_cut(entry->view, sizeof entry->view, view);
    push_front(view_list, entry);
}

void parse_access(const char *, char *line) {
    // group, context, model, level, prefix, read view, write view, notify view
    std::string_view fields[8];
    if (line == nullptr) return;
    std::size_t count = split_fields(line, kBlanks, fields);
    guarded([&] { local_grants.add_access(std::span<const std::string_view>(fields, count)); });
    if (count < 8) return;
    const std::string_view &group = fields[0], &read_view = fields[5], &write_view = fields[6];
    if (!fits_name(group) || !fits_name(read_view) || !fits_name(write_view)) return;
    auto *entry = new_entry<AccessEntry>();
    if (entry == nullptr) return;
    copy_cut(entry->group, sizeof entry->group, group);
    copy_cut(entry->read_view, sizeof entry->read_view, read_view);
    copy_cut(entry->write_view, sizeof entry->write_view, write_view);
    push_front(access_list, entry);
}

char *find_community_string(int32_t &rw) {
    // The configuration is read once per process; later calls hand back what
    // the first reading chose.
    if (config_reads == 0 && !read_configuration(rw)) {
        rw = 0;
        return nullptr;
    }
    rw = 0;
    if (snmp_community[0] == '\0') return nullptr;
    char *copy = strdup(snmp_community);
    if (copy != nullptr) rw = community_is_rw;
    return copy;
}

}  // namespace tav
