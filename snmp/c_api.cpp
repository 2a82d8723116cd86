// The C interface of the snmpd configuration, the trap sinks and the SNMP
// gets: the exported lists, and the functions, each checking its arguments,
// converting them and handing them to the functions of snmp/.
#include <cstdint>

#include "snmp/snmp_config.h"
#include "snmp/snmp_get.h"
#include "tavcommon.h"
#include "util/null_argument.h"

namespace {

// rw may be null: no read-write preference then.
char *community_for(int32_t *rw) {
    int32_t no_preference = 0;
    return tav::find_community_string(rw != nullptr ? *rw : no_preference);
}

}  // namespace

extern "C" {

Com2SecEntry *com2sec_list;
GroupEntry *group_list;
ViewEntry *view_list;
AccessEntry *access_list;

TrapSink *trapconf;
int32_t trapconfcount;

char *find_community_string(int32_t *rw) noexcept { return community_for(rw); }

char *find_community_string_webd(int32_t *rw) noexcept { return community_for(rw); }

char *find_trap_community(void) noexcept { return tav::find_trap_community(); }

int init_snmp_appname(const char *name) noexcept {
    if (!tav::null_argument(name)) tav::set_snmp_appname(name);
    return 0;
}

int init_snmp_connection(const char *peer) noexcept { return tav::open_snmp_session(peer) ? 0 : -1; }

void cleanup_snmp_connection(void) noexcept { tav::close_snmp_session(); }

int get_one_snmp_integer_from_api(const char *oid_text, int64_t *value, int32_t *snmp_error) noexcept {
    if (tav::null_argument(oid_text, value)) return tav::kGetFailed;
    return tav::get_snmp_integer(oid_text, *value, snmp_error);
}

int get_one_snmp_string_from_api(const char *oid_text, char *buffer, int32_t *length, int32_t *snmp_error) noexcept {
    if (tav::null_argument(oid_text, length) || (*length > 0 && tav::null_argument(buffer))) return tav::kGetFailed;
    return tav::get_snmp_string(oid_text, buffer, *length, snmp_error);
}

// Kept for old callers; they accept any arguments and do nothing.
void dfprint_objid(...) noexcept {}
void dprint_variable(...) noexcept {}

}  // extern "C"
