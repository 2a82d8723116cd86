// tavRegItemTable: GET, GETNEXT and SET over the registry files. Every value
// is read from its file when it is asked for; a GETNEXT finds the next
// instance in the reader's listing of the files, their headers and item
// records, kept between requests and brought up to date by a directory watch
// before each request, and reads only the value it answers with (or the
// file's age), from the file the listing keeps open. The other columns are
// the listing's.
#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>

#include "agent/mailbox_numbers.h"
#include "oid_text.h"
#include "snmp_internal.h"

namespace tavpeer::agentx {
namespace {

constexpr std::size_t kMaxName = 59;

struct Instance {
    oid column = 0;
    std::string name;
    uint32_t item = 0;
};

// The instance an OID names exactly; nothing for anything malformed.
std::optional<Instance> parse_instance(const oid *name, std::size_t len) {
    const std::size_t base = kItemEntry.size();
    if (len < base + 3 || snmp_oid_compare(name, base, kItemEntry.data(), base) != 0) return std::nullopt;
    Instance out;
    out.column = name[base];
    oid chars = name[base + 1];
    if (chars == 0 || chars > kMaxName || len != base + 2 + chars + 1) return std::nullopt;
    for (std::size_t i = 0; i < chars; ++i) {
        oid c = name[base + 2 + i];
        if (c == 0 || c > 255) return std::nullopt;
        out.name += static_cast<char>(c);
    }
    oid item = name[base + 2 + chars];
    if (item > UINT32_MAX) return std::nullopt;
    out.item = static_cast<uint32_t>(item);
    return out;
}

// What an instance in column needs from its file at the request: a value, or
// for the health columns the file's age (which an agent that the health
// record does not know never answers with, when the entry is at hand); the
// rest is the listing's.
Wanted wanted_for(Subagent::State &state, oid column, const RegEntry *entry = nullptr) {
    switch (column) {
        case kColUnsigned:
        case kColSigned:
        case kColString:
        case kColRaw:
        case kColOid:
            return {.value = true};
        case kColAnswering:
            return {.written = entry == nullptr || state.health.knows(entry->mailbox)};
        case kColAge:
            return {.written = true};
        default:
            return {};
    }
}

// The health columns: whether the owning agent answers, and the age of the
// file in whole seconds.
bool health_value(Subagent::State &state, oid column, const RegObject &object, long &value) {
    auto age = object.written ? age_since(*object.written) : std::nullopt;
    if (column == kColAnswering) {
        value = state.health.answering(object.mailbox, age) ? 1 : 0;
        return true;
    }
    if (!age) return false;
    value = static_cast<long>(
        std::min<int64_t>(std::chrono::duration_cast<std::chrono::seconds>(*age).count(), UINT32_MAX));
    return true;
}

bool set_value(Subagent::State &state, netsnmp_variable_list *vb, oid column, const RegObject &object,
               const RegItem &item) {
    if (column == kColAnswering || column == kColAge) {
        long number = 0;
        if (!health_value(state, column, object, number)) return false;
        snmp_set_var_typed_value(vb, column == kColAge ? ASN_UNSIGNED : ASN_INTEGER,
                                 reinterpret_cast<const u_char *>(&number), sizeof number);
        return true;
    }
    u_char type = 0;
    std::string &value = state.answer;
    if (!column_value(column, object, item, type, value)) return false;
    snmp_set_var_typed_value(vb, type, value.data(), value.size());
    return true;
}

void answer_get(Subagent::State &state, netsnmp_agent_request_info *reqinfo, netsnmp_request_info *request) {
    netsnmp_variable_list *vb = request->requestvb;
    auto instance = parse_instance(vb->name, vb->name_length);
    const std::size_t base = kItemEntry.size();
    oid column = vb->name_length > base ? vb->name[base] : 0;
    if (column < kFirstColumn || column > kLastColumn) {
        netsnmp_set_request_error(reqinfo, request, SNMP_NOSUCHOBJECT);
        return;
    }
    RegObject &object = state.scratch;
    if (instance && state.reader.read(instance->name, instance->item, wanted_for(state, column), object) &&
        set_value(state, vb, column, object, object.items[0]))
        return;
    netsnmp_set_request_error(reqinfo, request, SNMP_NOSUCHINSTANCE);
}

// Whether an item of that layout can have an instance in column: every item
// has a name, type, access, state and mailbox; a value lies in its type's
// column (an OID only when its text is one, which its value shows).
bool may_have_instance(oid column, const ItemShape &shape) {
    if (column < kColUnsigned || column > kColOid) return true;
    return shape.has_value && shape.type <= kTypeOid && kColUnsigned + shape.type == column;
}

// Whether the instance column.name.item comes after asked in OID order,
// compared without building its OID (a GETNEXT makes a few dozen of these).
bool instance_after(oid column, const std::string &name, uint32_t item, const oid *asked, std::size_t asked_len) {
    const std::size_t base = kItemEntry.size();
    const std::size_t length = base + 2 + name.size() + 1;
    auto at = [&](std::size_t i) -> oid {
        if (i < base) return kItemEntry[i];
        if (i == base) return column;
        if (i == base + 1) return name.size();
        if (i < base + 2 + name.size()) return static_cast<unsigned char>(name[i - base - 2]);
        return item;
    };
    for (std::size_t i = 0; i < std::min(length, asked_len); ++i) {
        oid own = at(i);
        if (own != asked[i]) return own > asked[i];
    }
    return length > asked_len;
}

// Whether column has instances after asked: its last possible one comes after.
bool column_after(oid column, const oid *asked, std::size_t asked_len) {
    const std::size_t base = kItemEntry.size();
    auto at = [&](std::size_t i) -> oid { return i < base ? kItemEntry[i] : i == base ? column : UINT32_MAX; };
    for (std::size_t i = 0; i < std::min(base + 2, asked_len); ++i)
        if (at(i) != asked[i]) return at(i) > asked[i];
    return base + 2 > asked_len;
}

enum class Next { answered, none, stale };

// The first instance after vb's name, found in the listing and read from its
// file; stale when that file changed since the listing read it.
Next find_next(Subagent::State &state, netsnmp_variable_list *vb) {
    RegistryReader &reader = state.reader;
    const oid *asked = vb->name;
    const std::size_t asked_len = vb->name_length;
    const std::vector<RegEntry> &entries = reader.entries();
    for (oid column = kFirstColumn; column <= kLastColumn; ++column) {
        if (!column_after(column, asked, asked_len)) continue;  // the whole column lies before
        // Entries are in index order: the first whose last instance comes after.
        auto first = std::partition_point(entries.begin(), entries.end(), [&](const RegEntry &e) {
            return !instance_after(column, e.name, std::max(e.item_count, 1u) - 1, asked, asked_len);
        });
        for (auto entry = first; entry != entries.end(); ++entry) {
            uint32_t position = 0, end = entry->item_count;
            while (position < end) {  // the first item whose instance comes after
                uint32_t middle = position + (end - position) / 2;
                if (instance_after(column, entry->name, middle, asked, asked_len))
                    end = middle;
                else
                    position = middle + 1;
            }
            for (; position < entry->item_count; ++position) {
                if (!may_have_instance(column, entry->items[position])) continue;
                RegObject &object = state.scratch;
                if (!reader.read(*entry, position, wanted_for(state, column, &*entry), object)) return Next::stale;
                if (!set_value(state, vb, column, object, object.items[0])) continue;
                oid name[MAX_OID_LEN];
                snmp_set_var_objid(vb, name, instance_name(column, entry->name, position, name));
                return Next::answered;
            }
        }
    }
    return Next::none;
}

// The first instance after vb's name, or the name untouched (the agent then
// looks beyond this table). A file that changed under the search is read
// again by the listing, and the search starts over, a few times at most.
void answer_getnext(Subagent::State &state, netsnmp_request_info *request) {
    constexpr int kSearches = 3;
    for (int search = 0; search < kSearches; ++search)
        if (find_next(state, request->requestvb) != Next::stale) return;
}

// Checks a SET before anyone is asked, and remembers what to send.
int reserve(Subagent::State &state, netsnmp_request_info *request) {
    netsnmp_variable_list *vb = request->requestvb;
    auto instance = parse_instance(vb->name, vb->name_length);
    if (!instance) return SNMP_ERR_NOCREATION;
    if (instance->column < kColUnsigned || instance->column > kColOid) {
        return instance->column >= kFirstColumn && instance->column <= kLastColumn ? SNMP_ERR_NOTWRITABLE
                                                                                   : SNMP_ERR_NOCREATION;
    }
    auto object = state.reader.load_item(instance->name, instance->item);
    if (!object) return SNMP_ERR_NOCREATION;
    const RegItem &item = object->items[0];
    if (value_column(item) != instance->column) return SNMP_ERR_NOCREATION;
    if (item.state == kItemDisabled || item.access == kAccessReadOnly) return SNMP_ERR_NOTWRITABLE;
    if (!tav::is_agent_mailbox(object->mailbox)) return SNMP_ERR_NOTWRITABLE;
    // An agent that died without cleaning up still owns its files, and a
    // request for it would wait in the queue for good; one that left a request
    // unanswered would hold this one, and snmpd with it, for the whole wait.
    // Nothing has been sent yet.
    if (!state.health.may_ask(object->mailbox, file_age(object->path))) return SNMP_ERR_RESOURCEUNAVAILABLE;

    PendingSet pending;
    pending.call.mailbox = object->mailbox;
    pending.call.object = object->name;
    pending.call.item = item.position;
    pending.call.timeout = state.options.set_timeout;
    int error = value_for_agent(instance->column, *vb, item, pending);
    if (error != SNMP_ERR_NOERROR) return error;
    state.pending[std::vector<oid>(vb->name, vb->name + vb->name_length)] = std::move(pending);
    return SNMP_ERR_NOERROR;
}

// The exchange with the agent, and what it says of the agent's health.
SetOutcome ask(Subagent::State &state, const SetCall &call) {
    SetOutcome outcome = state.exchange(call);
    if (outcome == SetOutcome::ack || outcome == SetOutcome::nak) state.health.replied(call.mailbox, 0);
    if (outcome == SetOutcome::no_answer) state.health.left_unanswered(call.mailbox);
    return outcome;
}

PendingSet *pending_for(Subagent::State &state, netsnmp_request_info *request) {
    auto found = state.pending.find(
        std::vector<oid>(request->requestvb->name, request->requestvb->name + request->requestvb->name_length));
    return found == state.pending.end() ? nullptr : &found->second;
}

int apply(Subagent::State &state, netsnmp_request_info *request) {
    PendingSet *pending = pending_for(state, request);
    if (pending == nullptr) return SNMP_ERR_COMMITFAILED;
    switch (ask(state, pending->call)) {
        case SetOutcome::ack:
            pending->applied = true;
            return SNMP_ERR_NOERROR;
        case SetOutcome::nak:
            return SNMP_ERR_COMMITFAILED;
        case SetOutcome::not_sent:
            return SNMP_ERR_COMMITFAILED;
        case SetOutcome::no_answer:
            // The agent may yet apply it: the change cannot be said undone.
            snmp_log(LOG_WARNING, "tavpeer: no answer from agent %lld to the SET of %s item %u\n",
                     static_cast<long long>(pending->call.mailbox), pending->call.object.c_str(), pending->call.item);
            return SNMP_ERR_UNDOFAILED;
    }
    return SNMP_ERR_GENERR;
}

int undo(Subagent::State &state, netsnmp_request_info *request) {
    PendingSet *pending = pending_for(state, request);
    if (pending == nullptr || !pending->applied) return SNMP_ERR_NOERROR;
    SetCall back = pending->call;
    back.value = pending->old_value;
    pending->applied = false;
    return ask(state, back) == SetOutcome::ack ? SNMP_ERR_NOERROR : SNMP_ERR_UNDOFAILED;
}

int handle(netsnmp_mib_handler *handler, netsnmp_handler_registration *, netsnmp_agent_request_info *reqinfo,
           netsnmp_request_info *requests) {
    auto &state = *static_cast<Subagent::State *>(handler->myvoid);
    bool failed = false;
    for (netsnmp_request_info *request = requests; request != nullptr; request = request->next) {
        if (request->processed) continue;
        int error = SNMP_ERR_NOERROR;
        switch (reqinfo->mode) {
            case MODE_GET:
                answer_get(state, reqinfo, request);
                break;
            case MODE_GETNEXT:
                answer_getnext(state, request);
                break;
            case MODE_SET_RESERVE1:
                error = reserve(state, request);
                break;
            case MODE_SET_RESERVE2:
                break;
            case MODE_SET_ACTION:
                // After one value has failed, the rest of the SET is not handed
                // to the agents: it would only be undone, and each silent agent
                // adds its wait to the master's.
                if (!failed) error = apply(state, request);
                break;
            case MODE_SET_UNDO:
                error = undo(state, request);
                [[fallthrough]];
            case MODE_SET_COMMIT:
            case MODE_SET_FREE:
                state.pending.erase(std::vector<oid>(request->requestvb->name,
                                                     request->requestvb->name + request->requestvb->name_length));
                break;
            default:
                break;
        }
        if (error != SNMP_ERR_NOERROR) {
            failed = true;
            netsnmp_set_request_error(reqinfo, request, error);
        }
    }
    return SNMP_ERR_NOERROR;
}

}  // namespace

std::size_t instance_name(oid column, const std::string &name, uint32_t item, oid (&out)[MAX_OID_LEN]) {
    std::size_t length = std::min<std::size_t>(name.size(), kMaxName);
    std::copy(kItemEntry.begin(), kItemEntry.end(), out);
    std::size_t at = kItemEntry.size();
    out[at++] = column;
    out[at++] = length;
    for (std::size_t i = 0; i < length; ++i) out[at++] = static_cast<unsigned char>(name[i]);
    out[at++] = item;
    return at;
}

std::vector<oid> instance_oid(oid column, const std::string &name, uint32_t item) {
    oid out[MAX_OID_LEN];
    return std::vector<oid>(out, out + instance_name(column, name, item, out));
}

oid value_column(const RegItem &item) {
    if (!item.has_value || item.type > kTypeOid) return 0;
    if (item.type == kTypeOid && !parse_dotted_oid(item.bytes)) return 0;
    return kColUnsigned + item.type;
}

bool column_value(oid column, const RegObject &object, const RegItem &item, u_char &type, std::string &value) {
    auto as_long = [&](long v) {
        type = ASN_INTEGER;
        value.assign(reinterpret_cast<const char *>(&v), sizeof v);
    };
    switch (column) {
        case kColName:
            type = ASN_OCTET_STR;
            value = item.name;
            return true;
        case kColType:
            as_long(item.type);
            return true;
        case kColAccess:
            as_long(item.access);
            return true;
        case kColState:
            as_long(item.state);
            return true;
        case kColMailbox:
            as_long(object.mailbox >= 0 && object.mailbox <= INT32_MAX ? object.mailbox : -1);
            return true;
        case kColBase:
        case kColInstance: {
            std::string instance = index_text(object.index);
            type = ASN_OCTET_STR;
            bool suffixed =
                !instance.empty() && object.name.size() > instance.size() + 1 &&
                object.name.compare(object.name.size() - instance.size() - 1, std::string::npos, "." + instance) == 0;
            if (column == kColInstance)
                value = instance;
            else
                value = suffixed ? object.name.substr(0, object.name.size() - instance.size() - 1) : object.name;
            return true;
        }
        default:
            break;
    }
    // A write-only value is the agent's to know: it can be set, not read.
    if (value_column(item) != column || item.access == kAccessWriteOnly) return false;
    switch (column) {
        case kColUnsigned: {
            type = ASN_UNSIGNED;
            u_long v = item.number;
            value.assign(reinterpret_cast<const char *>(&v), sizeof v);
            return true;
        }
        case kColSigned:
            as_long(static_cast<int32_t>(item.number));
            return true;
        case kColString:
        case kColRaw:
            type = ASN_OCTET_STR;
            value = item.bytes;
            return true;
        case kColOid: {
            type = ASN_OBJECT_ID;
            auto subids = parse_dotted_oid(item.bytes);
            std::vector<oid> objid(subids->begin(), subids->end());
            value.assign(reinterpret_cast<const char *>(objid.data()), objid.size() * sizeof(oid));
            return true;
        }
    }
    return false;
}

std::string index_text(const std::vector<int32_t> &index) {
    std::string text;
    for (std::size_t i = 0; i < index.size(); ++i) {
        if (i > 0) text += '.';
        text += std::to_string(index[i]);
    }
    return text;
}

netsnmp_handler_registration *register_registry_table(Subagent::State &state) {
    netsnmp_mib_handler *handler = netsnmp_create_handler("tavRegItemTable", handle);
    if (handler == nullptr) return nullptr;
    handler->myvoid = &state;
    netsnmp_handler_registration *registration = netsnmp_handler_registration_create(
        "tavRegItemTable", handler, kItemEntry.data(), kItemEntry.size(), HANDLER_CAN_RWRITE);
    if (registration == nullptr || netsnmp_register_handler(registration) != MIB_REGISTERED_OK) return nullptr;
    return registration;
}

}  // namespace tavpeer::agentx
