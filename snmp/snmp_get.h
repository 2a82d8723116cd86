// One SNMP session per process towards an SNMP daemon, and gets of one
// variable by its dotted OID text: the operations behind the SNMP get
// functions of the C interface.
#pragma once

#include <cstdint>

namespace tav {

// Result codes of the gets.
constexpr int kGetOk = 0;
constexpr int kNoUsableValue = -1;
constexpr int kTimedOut = -2;
constexpr int kErrorStatus = -3;
constexpr int kGetFailed = -999;

// The application name the session is opened under, cut to 31 characters.
void set_snmp_appname(const char *name);

// Opens the session (closing one opened before) towards peer, or where the
// local snmpd listens when peer names the default place (null: Net-SNMP's
// default); SNMPv1 unless the community found reaches the vendor subtree only
// through SNMPv2c. False before any application name was set or when
// Net-SNMP cannot be loaded (with a log line), or when the session does not
// open (Net-SNMP says why).
bool open_snmp_session(const char *peer);
void close_snmp_session();

// Gets one variable: an integer type into value, an octet string into at most
// length bytes of buffer (up to its first zero byte, zero-filled to the
// count) with length set to the count, nothing asked for a negative length.
// snmp_error, when not null, receives the session's error number.
int get_snmp_integer(const char *oid_text, int64_t &value, int32_t *snmp_error);
int get_snmp_string(const char *oid_text, char *buffer, int32_t &length, int32_t *snmp_error);

}  // namespace tav
