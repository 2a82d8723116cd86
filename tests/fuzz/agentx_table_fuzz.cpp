// Feeds arbitrary requests to tavpeer's registry table as the AgentX master
// hands them over: GET, GETNEXT and SET of instance OIDs a manager chose,
// with values of any type (built by Net-SNMP, as its decoder builds them),
// over a registry directory of fixture files and one file of the input's
// own. The SET runs through its phases as the agent library runs them; the
// owning agent's answer is the input's choice.
//
// Input: a flags byte (bits 0-1 GET, GETNEXT or SET; bits 2-3 the agent's
// answer; bit 4 undo rather than commit; bit 5 the file belongs to this
// process), the file's length (two bytes) and bytes,
// then up to four requests: a flags byte (whether the name starts with the
// table entry), the name's length and sub-identifiers (one byte each; 0xFF
// takes the next four bytes), and for a SET a type byte, the value's length
// and its bytes.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "oid_text.h"
#include "registry_fixture.h"
#include "set_value.h"
#include "snmp_internal.h"

namespace {

using namespace tavpeer;
using namespace tavpeer::agentx;

class Input {
public:
    Input(const uint8_t *data, size_t size) : data_(data), size_(size) {}
    bool empty() const { return at_ >= size_; }
    uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
    uint32_t u32() {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(byte()) << (8 * i);
        return v;
    }
    std::string bytes(size_t n) {
        n = std::min(n, size_ - std::min(at_, size_));
        std::string out(reinterpret_cast<const char *>(data_ + at_), n);
        at_ += n;
        return out;
    }

private:
    const uint8_t *data_;
    size_t size_, at_ = 0;
};

constexpr u_char kTypes[] = {ASN_INTEGER, ASN_UNSIGNED,  ASN_OCTET_STR, ASN_OBJECT_ID, ASN_COUNTER,
                             ASN_NULL,    ASN_IPADDRESS, ASN_TIMETICKS, ASN_COUNTER64, ASN_OPAQUE};

Subagent::State *state;
netsnmp_handler_registration *registration;
netsnmp_mib_handler *table_handler;  // the table's own, behind the helpers the agent library puts first
SetOutcome answer = SetOutcome::ack;
std::string own_file;

std::vector<oid> read_name(Input &in) {
    uint8_t flags = in.byte();
    std::vector<oid> name;
    if (flags & 1) name = kItemEntry;
    uint8_t count = in.byte();
    for (uint8_t i = 0; i < count && !in.empty() && name.size() < MAX_OID_LEN; ++i) {
        uint8_t b = in.byte();
        name.push_back(b == 0xFF ? in.u32() : b);
    }
    return name;
}

void add_value(Input &in, netsnmp_variable_list *vb) {
    u_char type = kTypes[in.byte() % std::size(kTypes)];
    std::string value = in.bytes(in.byte());
    if (type == ASN_INTEGER || type == ASN_UNSIGNED || type == ASN_COUNTER || type == ASN_TIMETICKS) {
        long number = 0;
        memcpy(&number, value.data(), std::min(value.size(), sizeof number));
        snmp_set_var_typed_value(vb, type, &number, sizeof number);
    } else if (type == ASN_OBJECT_ID) {
        std::vector<oid> subids;
        for (unsigned char c : value) subids.push_back(c == 0xFF ? 0xFFFFFFFFu : c);
        snmp_set_var_typed_value(vb, type, subids.data(), subids.size() * sizeof(oid));
    } else {
        snmp_set_var_typed_value(vb, type, value.data(), value.size());
    }
}

bool any_error(netsnmp_request_info *requests) {
    for (netsnmp_request_info *r = requests; r != nullptr; r = r->next)
        if (r->status != SNMP_ERR_NOERROR) return true;
    return false;
}

// One phase, as the agent library calls the handlers for it: every request
// unmarked first, so that a request failed in one phase (marked processed by
// netsnmp_set_request_error) still reaches the handler in the next.
void run(int mode, netsnmp_request_info *requests) {
    for (netsnmp_request_info *r = requests; r != nullptr; r = r->next) r->processed = 0;
    netsnmp_agent_request_info reqinfo{};
    reqinfo.mode = mode;
    table_handler->access_method(table_handler, registration, &reqinfo, requests);
}

// A GETNEXT answer lies after what was asked, inside the table.
void check_next(const std::vector<oid> &asked, const netsnmp_variable_list *vb) {
    if (snmp_oid_compare(vb->name, vb->name_length, asked.data(), asked.size()) == 0) return;
    if (snmp_oid_compare(vb->name, vb->name_length, asked.data(), asked.size()) < 0) abort();
    if (vb->name_length < kItemEntry.size() + 3 ||
        snmp_oid_compare(vb->name, kItemEntry.size(), kItemEntry.data(), kItemEntry.size()) != 0)
        abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    const std::string &dir = fuzzfiles::registry_dir(getpid());
    own_file = dir + "/agentF/objF";

    // Net-SNMP writes to the standard error stream while it has no log: one
    // that drops every message keeps the fuzzer's log to its own lines.
    netsnmp_register_loghandler(NETSNMP_LOGHANDLER_NONE, LOG_DEBUG);
    setenv("MIBS", "", 1);
    netsnmp_ds_set_boolean(NETSNMP_DS_APPLICATION_ID, NETSNMP_DS_AGENT_ROLE, 1);
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DISABLE_PERSISTENT_LOAD, 1);
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DISABLE_PERSISTENT_SAVE, 1);
    if (init_agent("tavfuzz") != 0) abort();
    state = new Subagent::State;
    state->reader = RegistryReader(dir);
    state->exchange = [](const SetCall &call) {
        if (call.value.size() > kMaxSetValue || call.object.empty()) abort();
        return answer;
    };
    registration = register_registry_table(*state);
    if (registration == nullptr) abort();
    table_handler = netsnmp_find_handler_by_name(registration, "tavRegItemTable");
    if (table_handler == nullptr) abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Input in(data, size);
    const uint8_t flags = in.byte();
    const int mode = (flags & 3) % 3;
    answer = static_cast<SetOutcome>((flags >> 2) % 4);
    size_t file_length = in.byte();
    file_length |= static_cast<size_t>(in.byte()) << 8;
    std::string file = in.bytes(file_length);
    if (file.empty()) {
        unlink(own_file.c_str());
    } else {
        if ((flags & 0x20) && file.size() >= sizeof(int64_t)) {
            const int64_t self = getpid();
            memcpy(file.data(), &self, sizeof self);
        }
        if (!fuzzfiles::write_file(own_file, file)) abort();
    }
    // The OID texts of the file's items, as the table reads them.
    if (auto object = RegistryReader::load_file(own_file))
        for (const RegItem &item : object->items)
            if (auto subids = parse_dotted_oid(item.bytes)) format_dotted_oid(*subids);

    std::vector<netsnmp_request_info> requests;
    std::vector<std::vector<oid>> asked;
    netsnmp_variable_list *vars = nullptr;
    while (!in.empty() && asked.size() < 4) {
        asked.push_back(read_name(in));
        const std::vector<oid> &name = asked.back();
        netsnmp_variable_list *vb = snmp_varlist_add_variable(&vars, name.data(), name.size(), ASN_NULL, nullptr, 0);
        if (vb == nullptr) abort();
        if (mode == 2) add_value(in, vb);
    }
    if (asked.empty()) return 0;
    requests.resize(asked.size());
    netsnmp_variable_list *vb = vars;
    for (size_t i = 0; i < requests.size(); ++i, vb = vb->next_variable) {
        requests[i].requestvb = vb;
        requests[i].next = i + 1 < requests.size() ? &requests[i + 1] : nullptr;
        requests[i].prev = i > 0 ? &requests[i - 1] : nullptr;
    }
    netsnmp_request_info *first = requests.data();

    if (mode == 0) {
        run(MODE_GET, first);
    } else if (mode == 1) {
        run(MODE_GETNEXT, first);
        vb = vars;
        for (size_t i = 0; i < asked.size(); ++i, vb = vb->next_variable) check_next(asked[i], vb);
    } else {
        run(MODE_SET_RESERVE1, first);
        if (!any_error(first)) {
            run(MODE_SET_RESERVE2, first);
            run(MODE_SET_ACTION, first);
            run(any_error(first) || (flags & 0x10) ? MODE_SET_UNDO : MODE_SET_COMMIT, first);
        }
        run(MODE_SET_FREE, first);
        if (!state->pending.empty()) abort();  // every phase's leftovers are gone by the end
    }
    snmp_free_varbind(vars);
    return 0;
}
