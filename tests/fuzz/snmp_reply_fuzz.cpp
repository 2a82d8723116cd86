// Feeds arbitrary responses to the single-variable SNMP gets: the bytes are
// decoded by Net-SNMP's own PDU decoder, as if they had arrived for the
// request, and the gets then check and copy what the decoded response holds.
// The session is a real one (to a port where nobody answers); only the
// exchange is replaced, so that every input is one decoded reply.
//
// Input: a flags byte (bits 0-1 how the exchange ends: a reply, a time-out,
// a failure, a reply with a failure status; bit 2 SNMPv2c), the capacity of
// the string get's buffer plus one, then the PDU (from its tag on).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include "fuzz_files.h"
#include "snmp/netsnmp_api.h"
#include "tavcommon.h"

namespace {

tav::NetSnmpApi *api;
decltype(&::snmp_free_pdu) free_pdu;
uint8_t flags;
std::vector<u_char> reply;

netsnmp_pdu *decoded() {
    netsnmp_pdu *pdu = snmp_pdu_create(SNMP_MSG_RESPONSE);
    if (pdu == nullptr) abort();
    pdu->version = flags & 4 ? SNMP_VERSION_2c : SNMP_VERSION_1;
    size_t length = reply.size();
    if (snmp_pdu_parse(pdu, reply.data(), &length) != 0) {
        free_pdu(pdu);
        return nullptr;
    }
    return pdu;
}

int exchange(netsnmp_session *, netsnmp_pdu *request, netsnmp_pdu **response) {
    free_pdu(request);
    *response = nullptr;
    switch (flags & 3) {
        case 1:
            return STAT_TIMEOUT;
        case 2:
            return STAT_ERROR;
        case 3:
            *response = decoded();
            return STAT_ERROR;
        default:
            *response = decoded();
            return *response != nullptr ? STAT_SUCCESS : STAT_ERROR;
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzzfiles::quiet_agent_log();
    const std::string &dir = fuzzfiles::scratch_dir();
    setenv("SNMPCONFPATH", dir.c_str(), 1);
    setenv("SNMP_PERSISTENT_DIR", dir.c_str(), 1);
    setenv("MIBS", "", 1);
    init_snmp_appname("tavfuzz");
    if (init_snmp_connection("udp:127.0.0.1:9") != 0) abort();
    // The library's table of Net-SNMP's functions is its own writable copy.
    api = const_cast<tav::NetSnmpApi *>(tav::netsnmp("tavfuzz"));
    if (api == nullptr) abort();
    free_pdu = api->snmp_free_pdu;
    api->snmp_synch_response = exchange;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2) return -1;
    flags = data[0];
    const int32_t capacity = data[1] - 1;
    reply.assign(data + 2, data + size);

    int64_t number = 0;
    int32_t error = 0;
    int result = get_one_snmp_integer_from_api("1.3.6.1.2.1.1.7.0", &number, &error);
    if (result != 0 && result != -1 && result != -2 && result != -3 && result != -999) abort();

    // A buffer of exactly the capacity, so that a copy past it shows.
    std::vector<char> buffer(static_cast<size_t>(capacity > 0 ? capacity : 0));
    int32_t length = capacity;
    result =
        get_one_snmp_string_from_api("1.3.6.1.2.1.1.1.0", buffer.empty() ? nullptr : buffer.data(), &length, &error);
    if (result == 0 && (length < 0 || length > capacity)) abort();
    return 0;
}
