// The snmpd configuration reading: the community search and the trap sinks
// behind the functions of the C interface, and the parts of the reading that
// they and the SNMP gets share.
#pragma once

#include <strings.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

#include "tavcommon.h"

namespace tav {

constexpr std::size_t kCommunitySize = 64;  // 63 characters and a zero byte

// White space as the C library's isspace knows it in the C locale.
inline constexpr std::string_view kWhiteSpace = " \t\n\r\v\f";

// The community chosen by the first reading; empty means none.
extern char snmp_community[kCommunitySize];
// 1 when snmp_community came from a read-write grant.
extern int32_t community_is_rw;
// snmpd answers snmp_community only through SNMPv2c groups.
extern bool community_is_v2c_only;
// The community of the "trapcommunity" line read last; empty means none.
extern char trap_community[kCommunitySize];

// Whether two words are the same, letters compared without regard to case.
inline bool same_word(std::string_view a, std::string_view b) {
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// Whether the keyword the reader hands a handler is `name`: the reader finds
// a handler whatever the case of the keyword, as snmpd does, and hands the
// keyword over as the line has it.
inline bool is_keyword(const char *keyword, std::string_view name) {
    return keyword != nullptr && same_word(keyword, name);
}

// A copy of the community an agent uses towards the local snmpd (release
// with free()), with rw set to 1 for a read-write grant, 0 otherwise; null
// for none. The configuration is read once per process, weighed by the rw
// preference of the first call; later calls hand back what it chose.
char *find_community_string(int32_t &rw);
// A copy of the community of the trap sinks (release with free()): the
// "trapcommunity" of the reading, "public" without one.
char *find_trap_community();

// Line handlers in the form the configuration reader calls them: the keyword,
// then the rest of the line.
void parse_config_commstr(const char *keyword, char *line);
void parse_com2sec(const char *keyword, char *line);
void parse_group(const char *keyword, char *line);
void parse_view(const char *keyword, char *line);
void parse_access(const char *keyword, char *line);
void parse_trap_commstr(const char *keyword, char *line);
void parse_trap_hosts(const char *keyword, char *line);
void parse_agent_address(const char *keyword, char *line);

// Starts a reading: forgets what an earlier one gathered (community, lists,
// trap community and sinks) and sets the read-write preference the community
// lines are weighed by.
void begin_reading(int32_t want_rw);
// Ends a reading with the decision: the community lines, or when none of them
// counts the VACM lists, give the community, with community_is_rw set for a
// write grant and community_is_v2c_only for a community that snmpd answers
// only through SNMPv2c.
void finish_reading();

// Reads the snmpd configuration through Net-SNMP's reader, along the search
// path (SNMPCONFPATH, set from HOME when unset), between begin_reading and
// finish_reading. False when Net-SNMP cannot be loaded: nothing was read.
bool read_configuration(int32_t want_rw);

// Forgets the trap community and the trap sinks before a new reading.
void reset_trap_state();

// Copies text into a field of `size` bytes, cut to size - 1 characters,
// zero-filling the rest of the field.
void copy_cut(char *field, std::size_t size, std::string_view text);

// Splits text into fields at any of `separators` (empty fields do not count)
// and stores the first out.size() of them; returns how many it stored.
std::size_t split_fields(std::string_view text, std::string_view separators, std::span<std::string_view> out);

// The key of each list entry: its first name field.
inline const char *list_key(const Com2SecEntry &entry) { return entry.secname; }
inline const char *list_key(const GroupEntry &entry) { return entry.group; }
inline const char *list_key(const ViewEntry &entry) { return entry.view; }
inline const char *list_key(const AccessEntry &entry) { return entry.group; }

// The first entry of `list` (newest first) whose key equals `name` exactly.
template <class Entry>
Entry *find_list_item(Entry *list, std::string_view name) {
    for (Entry *entry = list; entry != nullptr; entry = entry->next)
        if (name == list_key(*entry)) return entry;
    return nullptr;
}

// Frees every entry of `list`; the caller clears the head.
template <class Entry>
void delete_list(Entry *list) {
    while (list != nullptr) {
        Entry *next = list->next;
        std::free(list);
        list = next;
    }
}

}  // namespace tav
