#include "set_value_rule_agentx.h"

#include "snmp_internal.h"

namespace setrule {

using namespace tavpeer::agentx;

int agentx_verdict(const std::string &path, uint32_t item, const ManagerValue &value, std::string &bytes) {
    auto object = RegistryReader::load_file(path);
    if (!object || item >= object->items.size()) return SNMP_ERR_NOCREATION;
    const RegItem &target = object->items[item];
    // The column of the item's type, as the table's SET looks for it.
    oid column = value_column(target);
    if (column == 0) return SNMP_ERR_NOCREATION;
    netsnmp_variable_list vb{};
    std::vector<oid> objid(value.oid.begin(), value.oid.end());
    switch (value.type) {
        case 'u':
            snmp_set_var_typed_value(&vb, ASN_UNSIGNED, &value.number, sizeof value.number);
            break;
        case 'i':
            snmp_set_var_typed_value(&vb, ASN_INTEGER, &value.number, sizeof value.number);
            break;
        case 'o':
            snmp_set_var_typed_value(&vb, ASN_OBJECT_ID, objid.data(), objid.size() * sizeof(oid));
            break;
        default:
            snmp_set_var_typed_value(&vb, ASN_OCTET_STR, value.bytes.data(), value.bytes.size());
    }
    PendingSet pending;
    int error = value_for_agent(column, vb, target, pending);
    snmp_free_var_internals(&vb);
    bytes = pending.call.value;
    return error;
}

}  // namespace setrule
