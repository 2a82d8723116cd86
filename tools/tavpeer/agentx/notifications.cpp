// Trap mail as SNMPv2 notifications: tavRegNotifications.<trap id>, with the
// trap's text, the objects it names and, per varbind number, the item at that
// position in the object with the value its registry file holds now.
#include <string>

#include "snmp_internal.h"
#include "trap_notification.h"

namespace tavpeer::agentx {
namespace {

// snmpTrapOID.0, the varbind that tells a manager which SNMPv2 notification it got.
const oid kSnmpTrapOid[] = {1, 3, 6, 1, 6, 3, 1, 1, 4, 1, 0};
constexpr std::size_t kMaxText = 1024;

// The varbinds in order. Net-SNMP's append walks the list from the pointer it
// is given, so each is added after the last one: a trap with thousands of
// varbinds costs no walk of the whole list per varbind.
class Varbinds {
public:
    Varbinds() = default;
    Varbinds(const Varbinds &) = delete;
    Varbinds &operator=(const Varbinds &) = delete;
    ~Varbinds() { snmp_free_varbind(head_); }

    void add(const oid *name, std::size_t length, u_char type, const void *value, std::size_t size) {
        netsnmp_variable_list *added = snmp_varlist_add_variable(head_ ? &tail_ : &head_, name, length, type,
                                                                 static_cast<const u_char *>(value), size);
        if (added != nullptr) tail_ = added;
    }
    void add(const std::vector<oid> &name, u_char type, const std::string &value) {
        add(name.data(), name.size(), type, value.data(), value.size());
    }
    netsnmp_variable_list *list() const { return head_; }

private:
    netsnmp_variable_list *head_ = nullptr;
    netsnmp_variable_list *tail_ = nullptr;
};

}  // namespace

void send_notification(Subagent::State &state, const Notification &trap) {
    Varbinds vars;
    std::vector<oid> trap_oid = kNotifications;
    trap_oid.push_back(trap.id);
    vars.add(kSnmpTrapOid, OID_LENGTH(kSnmpTrapOid), ASN_OBJECT_ID, trap_oid.data(), trap_oid.size() * sizeof(oid));
    vars.add(kTrapText, ASN_OCTET_STR, trap.text.substr(0, kMaxText));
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
        vars.add(name_oid, ASN_OCTET_STR, object.name);
        vars.add(index_oid, ASN_OCTET_STR, index_text(object.index));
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
            vars.add(instance_oid(column, current->name, number), type, value);
        }
    }
    send_v2trap(vars.list());
}

}  // namespace tavpeer::agentx
