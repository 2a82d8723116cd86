#include "snmp/netsnmp_api.h"

#include <dlfcn.h>

#include <cstdio>

#include "agent/agent_log.h"
#include "tavcommon.h"

namespace tav {

namespace {

NetSnmpApi api;
bool api_loaded;

template <typename Fn>
bool take(void *library, const char *name, Fn &slot) {
    slot = reinterpret_cast<Fn>(dlsym(library, name));
    return slot != nullptr;
}

bool take_all(void *library, NetSnmpApi &found) {
#define TAV_TAKE(name) take(library, #name, found.name)
    return TAV_TAKE(register_config_handler) && TAV_TAKE(read_configs) && TAV_TAKE(snmp_sess_init) &&
           TAV_TAKE(snmp_open) && TAV_TAKE(snmp_close) && TAV_TAKE(snmp_pdu_create) && TAV_TAKE(snmp_add_null_var) &&
           TAV_TAKE(snmp_synch_response) && TAV_TAKE(snmp_free_pdu) && TAV_TAKE(snmp_perror) &&
           TAV_TAKE(snmp_sess_perror);
#undef TAV_TAKE
}

}  // namespace

const NetSnmpApi *netsnmp(const char *caller) {
    if (api_loaded) return &api;
    // An agent that links Net-SNMP itself (tavpeer serve --agentx does) has
    // it loaded already, and dlopen hands back that copy: the library and the
    // agent share one Net-SNMP with one set of defaults and sessions. The
    // library is never closed; sessions and handlers live in it.
    dlerror();
    void *library = dlopen(kNetSnmpLibrary, RTLD_NOW | RTLD_LOCAL);
    NetSnmpApi found{};
    if (library == nullptr || !take_all(library, found)) {
        const char *why = dlerror();
        tav::agentlog(stderr, "%s: cannot load the Net-SNMP library %s: %s\n", caller, kNetSnmpLibrary,
                      why != nullptr ? why : "unknown error");
        if (library != nullptr) dlclose(library);
        return nullptr;
    }
    api = found;
    api_loaded = true;
    return &api;
}

}  // namespace tav
