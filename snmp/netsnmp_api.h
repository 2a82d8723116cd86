// The functions the library takes from Net-SNMP. Net-SNMP is loaded by the
// first call that needs it (a configuration reading, a session), so that an
// agent that never asks snmpd anything maps neither it nor the TLS libraries
// it brings. Its headers still give the types and constants.
#pragma once

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

namespace tav {

struct NetSnmpApi {
    decltype(&::register_config_handler) register_config_handler;
    decltype(&::read_configs) read_configs;
    decltype(&::snmp_sess_init) snmp_sess_init;
    decltype(&::snmp_open) snmp_open;
    decltype(&::snmp_close) snmp_close;
    decltype(&::snmp_pdu_create) snmp_pdu_create;
    decltype(&::snmp_add_null_var) snmp_add_null_var;
    decltype(&::snmp_synch_response) snmp_synch_response;
    decltype(&::snmp_free_pdu) snmp_free_pdu;
    decltype(&::snmp_perror) snmp_perror;
    decltype(&::snmp_sess_perror) snmp_sess_perror;
};

// The soname loaded, that of the Net-SNMP the headers belong to.
inline constexpr const char kNetSnmpLibrary[] = TAV_NETSNMP_SONAME;

// Net-SNMP's functions, loaded and resolved once. When Net-SNMP cannot be
// loaded: none, after a log line that names `caller` and the library; a later
// call tries again.
const NetSnmpApi *netsnmp(const char *caller);

}  // namespace tav
