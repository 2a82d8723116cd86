// What both snmpd configuration targets check once a reading is done: the
// community and trap sinks handed back fit their fields and the read-write
// flag is 0 or 1. Host names in sources resolve without asking DNS.
#pragma once

#include <arpa/inet.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "snmp/local_grants.h"
#include "snmp/snmp_config.h"
#include "tavcommon.h"

namespace snmpdfuzz {

inline void check_field(const char *field, size_t size) {
    if (strnlen(field, size) == size) abort();
}

// Only "localhost" is known.
inline bool lookup_host(const char *name, in_addr *address) {
    if (strcmp(name, "localhost") != 0) return false;
    address->s_addr = htonl(INADDR_LOOPBACK);
    return true;
}

// Asks find_community_string (with the read-write preference rw) and
// find_trap_community for the decision of the reading just finished.
inline void check_decision(int32_t rw) {
    if (char *community = find_community_string(&rw)) {
        check_field(community, tav::kCommunitySize);
        free(community);
    }
    if (rw != 0 && rw != 1) abort();
    free(find_trap_community());
    for (int32_t i = 0; i < trapconfcount; ++i) {
        check_field(trapconf[i].host, sizeof trapconf[i].host);
        check_field(trapconf[i].community, sizeof trapconf[i].community);
    }
}

}  // namespace snmpdfuzz
