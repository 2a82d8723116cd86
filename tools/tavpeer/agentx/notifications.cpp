// Trap mail as SNMPv2 notifications: tavRegNotifications.<trap id>, with the
// trap's text, the objects it names and, per varbind number, the item at that
// position in the object with the value its registry file holds now.
#include <string>

#include "snmp_internal.h"
#include "trap_notification.h"

namespace tavpeer::agentx {
namespace {

const oid kSnmpTrapOid[] = {1, 3, 6, 1, 6, 3, 1, 1, 4, 1, 0};
constexpr std::size_t kMaxText = 1024;

void add(netsnmp_variable_list *&vars, const std::vector<oid> &name, u_char type, const std::string &value) {
    snmp_varlist_add_variable(&vars, name.data(), name.size(), type, value.data(), value.size());
}

}  // namespace

void send_notification(Subagent::State &state, const Notification &trap) {
    netsnmp_variable_list *vars = nullptr;
    std::vector<oid> trap_oid = kNotifications;
    trap_oid.push_back(trap.id);
    snmp_varlist_add_variable(&vars, kSnmpTrapOid, OID_LENGTH(kSnmpTrapOid), ASN_OBJECT_ID, trap_oid.data(),
                              trap_oid.size() * sizeof(oid));
    add(vars, kTrapText, ASN_OCTET_STR, trap.text.substr(0, kMaxText));
    // The objects the definition lists are in every notification: a trap that
    // names none carries one pair of empty texts.
    static const NotificationObject kNoObject;
    const std::vector<NotificationObject> none(1, kNoObject);
    oid position = 0;
    for (const NotificationObject &object : trap.objects.empty() ? none : trap.objects) {
        ++position;
        std::vector<oid> name_oid = kTrapObjectName, index_oid = kTrapObjectIndex;
        name_oid.push_back(position);
        index_oid.push_back(position);
        add(vars, name_oid, ASN_OCTET_STR, object.name);
        add(vars, index_oid, ASN_OCTET_STR, index_text(object.index));
        if (object.varbinds.empty()) continue;
        auto current = state.reader.load(object.name);
        if (!current) continue;
        for (uint32_t number : object.varbinds) {
            if (number >= current->items.size()) continue;
            const RegItem &item = current->items[number];
            oid column = value_column(item);
            u_char type = 0;
            std::string value;
            if (column == 0 || !column_value(column, *current, item, type, value)) continue;
            add(vars, instance_oid(column, current->name, number), type, value);
        }
    }
    send_v2trap(vars);
    snmp_free_varbind(vars);
}

}  // namespace tavpeer::agentx
