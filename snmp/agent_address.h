// Where snmpd listens, from the "agentaddress" lines of its configuration,
// so that the library's gets reach the local snmpd where it really is.
#pragma once

#include <string>

namespace tav {

// Forgets the addresses of an earlier reading.
void reset_agent_addresses();

// The peer a session to `peer` goes to in its place, or empty when it goes
// to `peer` itself. `peer` names the local snmpd at Net-SNMP's default place
// when it is none, "", "localhost" or "127.0.0.1" (with "udp:" before it or
// not, and no port); snmpd's configuration may name other places. Then the
// session goes to the first address in snmpd's list that a get from this host
// reaches over IPv4 loopback, as a peer name such as "udp:127.0.0.1:1611" or
// "tcp:127.0.0.1:161": a loopback address or the wildcard, over UDP or TCP.
// Entries of other transports (IPv6, Unix sockets ...) and of other hosts are
// passed over. Any other `peer`, no list in the reading, or no such entry in
// it: empty.
std::string listening_peer_for(const char *peer);

}  // namespace tav
