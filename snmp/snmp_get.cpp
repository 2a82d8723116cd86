// One SNMP session per process towards an SNMP daemon, and gets of one
// variable by its dotted OID text, as an integer or as an octet string. The
// session speaks SNMPv1 unless the community found reaches the vendor subtree
// only through SNMPv2c groups, and goes to the local snmpd where its
// configuration makes it listen (agent_address.h).
#include "snmp/snmp_get.h"

#include <cstdint>
#include <cstring>
#include <string>

#include "agent/agent_log.h"
#include "mib/oid.h"
#include "tavcommon.h"
#include "snmp/agent_address.h"
#include "snmp/netsnmp_api.h"
#include "snmp/snmp_config.h"
#include "util/guard.h"

namespace tav {
namespace {

constexpr std::size_t kMaxRequestSubids = 128;
static_assert(MAX_OID_LEN >= kMaxRequestSubids);

char snmp_appname[32];
netsnmp_session snmp_session;
netsnmp_session *snmp_handle;
// Net-SNMP's functions; set whenever snmp_handle is.
const NetSnmpApi *snmp_api;

bool is_exception(u_char type) {
    return type == SNMP_NOSUCHOBJECT || type == SNMP_NOSUCHINSTANCE || type == SNMP_ENDOFMIBVIEW;
}

bool is_integer_type(u_char type) {
    return type == ASN_INTEGER || type == ASN_COUNTER || type == ASN_GAUGE || type == ASN_TIMETICKS ||
           type == ASN_UINTEGER;
}

// The request for one variable with a null value; none when the OID text
// cannot be converted or does not fit the request name.
netsnmp_pdu *make_request(const char *oid_text) {
    zynoid *converted = oid_from_dotted(oid_text);
    if (converted == nullptr) {
        snmp_api->snmp_perror(oid_text);  // never null: the gets refuse a null name first
        return nullptr;
    }
    oid name[kMaxRequestSubids];
    std::size_t name_length = converted->length > 0 ? static_cast<std::size_t>(converted->length) : 0;
    bool fits = name_length > 0 && name_length <= kMaxRequestSubids;
    for (std::size_t i = 0; fits && i < name_length; ++i) name[i] = converted->subids[i];
    delete_oid(converted);
    if (!fits) return nullptr;

    netsnmp_pdu *request = snmp_api->snmp_pdu_create(SNMP_MSG_GET);
    if (request == nullptr) return nullptr;
    if (snmp_api->snmp_add_null_var(request, name, name_length) == nullptr) {
        snmp_api->snmp_free_pdu(request);
        return nullptr;
    }
    return request;
}

// Copies count bytes of value into buffer up to a zero byte of the value, then
// zero bytes to the end of the count; nothing beyond the count.
void copy_octets(char *buffer, const u_char *value, std::size_t value_length, std::size_t count) {
    std::size_t at = 0;
    if (value == nullptr) value_length = 0;
    for (; at < count && at < value_length && value[at] != 0; ++at) buffer[at] = static_cast<char>(value[at]);
    std::memset(buffer + at, 0, count - at);
}

void free_response(netsnmp_pdu *response) {
    if (response != nullptr) snmp_api->snmp_free_pdu(response);
}

// The exchange both gets share. On 0 and on -1 for an unusable binding the
// response is left in *response for the caller to free.
int get_one_snmp_from_api(const char *oid_text, netsnmp_pdu **response, int32_t *snmp_error) {
    *response = nullptr;
    if (snmp_handle == nullptr) return kGetFailed;
    netsnmp_pdu *request = make_request(oid_text);
    if (request == nullptr) return kGetFailed;
    netsnmp_pdu *answer = nullptr;
    int status = snmp_api->snmp_synch_response(snmp_handle, request, &answer);  // consumes the request
    if (snmp_error != nullptr) *snmp_error = snmp_handle->s_snmp_errno;
    if (status != STAT_SUCCESS || answer == nullptr) {
        free_response(answer);
        return status == STAT_TIMEOUT ? kTimedOut : kGetFailed;
    }
    // The request holds one variable: an error status leaves nothing to ask
    // for again, whatever bindings the response carries. (Asking again with
    // the response's other bindings would let a responder keep the caller
    // asking for ever, for names it chose.)
    if (answer->errstat != SNMP_ERR_NOERROR) {
        free_response(answer);
        return kErrorStatus;
    }
    *response = answer;
    if (answer->variables == nullptr || is_exception(answer->variables->type)) return kNoUsableValue;
    return kGetOk;
}

}  // namespace

void set_snmp_appname(const char *name) { copy_cut(snmp_appname, sizeof snmp_appname, name); }

bool open_snmp_session(const char *peer) {
    if (snmp_appname[0] == '\0') {
        agentlog(stderr, "init_snmp_connection: init_snmp_appname () must be called first!\n");
        return false;
    }
    close_snmp_session();  // a second opening replaces the session instead of leaking it
    const NetSnmpApi *api = netsnmp("init_snmp_connection");
    if (api == nullptr) return false;
    netsnmp_session &settings = snmp_session;
    api->snmp_sess_init(&settings);
    settings.version = community_is_v2c_only ? SNMP_VERSION_2c : SNMP_VERSION_1;
    // The local snmpd where its configuration says it listens.
    std::string listening = guarded(std::string(), [&] { return listening_peer_for(peer); });
    settings.peername = const_cast<char *>(listening.empty() ? peer : listening.c_str());
    static char public_community[] = "public";
    char *community = snmp_community[0] != '\0' ? snmp_community : public_community;
    settings.community = reinterpret_cast<u_char *>(community);
    settings.community_len = std::strlen(community);
    snmp_handle = api->snmp_open(&settings);
    if (snmp_handle == nullptr) api->snmp_sess_perror("snmpget", &settings);
    // snmp_open keeps copies; the caller's peer text may go away.
    settings.peername = nullptr;
    if (snmp_handle == nullptr) return false;
    snmp_api = api;
    return true;
}

void close_snmp_session() {
    if (snmp_handle == nullptr) return;
    snmp_api->snmp_close(snmp_handle);
    snmp_handle = nullptr;
}

int get_snmp_integer(const char *oid_text, int64_t &value, int32_t *snmp_error) {
    netsnmp_pdu *response = nullptr;
    int result = get_one_snmp_from_api(oid_text, &response, snmp_error);
    if (result == kGetOk) {
        const netsnmp_variable_list *binding = response->variables;
        if (is_integer_type(binding->type) && binding->val.integer != nullptr)
            value = static_cast<int64_t>(*binding->val.integer);
        else
            result = kNoUsableValue;
    }
    free_response(response);
    return result;
}

int get_snmp_string(const char *oid_text, char *buffer, int32_t &length, int32_t *snmp_error) {
    if (length < 0) {  // no room at all: nothing is asked for and nothing copied
        length = 0;
        return kNoUsableValue;
    }
    netsnmp_pdu *response = nullptr;
    int result = get_one_snmp_from_api(oid_text, &response, snmp_error);
    if (result == kGetOk) {
        const netsnmp_variable_list *binding = response->variables;
        if (binding->type == ASN_OCTET_STR) {
            std::size_t count = static_cast<std::size_t>(length);
            if (binding->val_len < count) count = binding->val_len;
            if (count > 0) copy_octets(buffer, binding->val.string, binding->val_len, count);
            length = static_cast<int32_t>(count);
        } else {
            result = kNoUsableValue;
        }
    }
    free_response(response);
    return result;
}

}  // namespace tav
