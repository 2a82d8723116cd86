// The AgentX table's side of the SET value rule test, in a translation unit of
// its own: the code that calls Net-SNMP must not see the library's header.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace setrule {

// A manager's value, typed as snmpset names the types.
struct ManagerValue {
    char type = 'u';            // u, i, s, x or o
    long number = 0;            // u and i
    std::string bytes;          // s and x
    std::vector<uint32_t> oid;  // o
};

// What the AgentX table says to a SET of item (its position) of the object
// in the registry file at path: 0 and the bytes the agent would be handed, or
// the SNMP error that refuses it.
int agentx_verdict(const std::string &path, uint32_t item, const ManagerValue &value, std::string &bytes);

}  // namespace setrule
