// Shared by the translation units that use Net-SNMP's agent library. Never
// include tavcommon.h here or next to it (see subagent.h).
#pragma once

#ifdef TAVCOMMON_H
#error "tavcommon.h declares the agents' init_agent callback, which clashes with Net-SNMP's init_agent"
#endif

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
#include <net-snmp/agent/net-snmp-agent-includes.h>

#include <map>
#include <string>
#include <vector>

#include "registry_reader.h"
#include "subagent.h"

namespace tavpeer::agentx {

// TAV-REGISTRY-MIB: enterprises.9047.1000
inline const std::vector<oid> kItemEntry = {1, 3, 6, 1, 4, 1, 9047, 1000, 1, 1, 1};
inline const std::vector<oid> kTrapText = {1, 3, 6, 1, 4, 1, 9047, 1000, 1, 2, 0};
inline const std::vector<oid> kTrapObjectName = {1, 3, 6, 1, 4, 1, 9047, 1000, 1, 3, 1, 2};
inline const std::vector<oid> kTrapObjectIndex = {1, 3, 6, 1, 4, 1, 9047, 1000, 1, 3, 1, 3};
inline const std::vector<oid> kNotifications = {1, 3, 6, 1, 4, 1, 9047, 1000, 0};

// Columns of tavRegItemEntry.
enum Column : oid {
    kColName = 3,
    kColType = 4,
    kColAccess = 5,
    kColState = 6,
    kColUnsigned = 7,
    kColSigned = 8,
    kColString = 9,
    kColRaw = 10,
    kColOid = 11,
    kColMailbox = 12,
    kColAnswering = 13,
    kColAge = 14,
    kColBase = 15,
    kColInstance = 16,
    kFirstColumn = kColName,
    kLastColumn = kColInstance,
};

// A SET between its check and its end, keyed by the instance it sets.
struct PendingSet {
    SetCall call;
    std::string old_value;
    bool applied = false;
};

struct Subagent::State {
    SubagentOptions options;
    SetExchange exchange;
    AgentHealth health;
    RegistryReader reader{""};
    std::map<int, std::function<void()>> watched;
    // The loop's epoll instance: the watched descriptors and Net-SNMP's own
    // (those of polled), which the loop waits on in place of a select.
    tav::UniqueFd watches;
    std::vector<int> polled;
    std::vector<int> wanted;    // Net-SNMP's descriptors at this turn
    std::vector<int> selected;  // watched ones in the select itself (no epoll for them)
    std::map<std::vector<oid>, PendingSet> pending;
    // What the last GET or GETNEXT read, and the value it answered with:
    // kept so that their memory serves the next request.
    RegObject scratch;
    std::string answer;
    netsnmp_handler_registration *registration = nullptr;
    bool started = false;
};

// tavRegItemEntry.column.<name>.item, in out; its length.
std::size_t instance_name(oid column, const std::string &name, uint32_t item, oid (&out)[MAX_OID_LEN]);
std::vector<oid> instance_oid(oid column, const std::string &name, uint32_t item);
// The value column that holds the item's value, or 0 when none does.
oid value_column(const RegItem &item);
// The value of the item's instance in column, in Net-SNMP's form (a long,
// an oid array or bytes); false when the column has no instance in its row.
// The health columns, which need the agents' record, have none here.
bool column_value(oid column, const RegObject &object, const RegItem &item, u_char &type, std::string &value);
// An instance index in dotted signed decimal (3.-1); empty for none.
std::string index_text(const std::vector<int32_t> &index);

// The bytes a SET of vb in column hands the agent for item (in
// pending.call.value, what would set it back in pending.old_value), or the
// SNMP error that refuses it.
int value_for_agent(oid column, const netsnmp_variable_list &vb, const RegItem &item, PendingSet &pending);

// The registry table's handler.
netsnmp_handler_registration *register_registry_table(Subagent::State &state);
// Sends a decoded trap as a notification.
struct Notification;
void send_notification(Subagent::State &state, const Notification &trap);

}  // namespace tavpeer::agentx
