// The value a manager's SET of a registry item carries, as the owning agent
// is handed it: converted from the manager's type, then encoded and checked
// by the rule that `tavpeer set` follows too (set_value.h).
#include <climits>
#include <string_view>

#include "oid_text.h"
#include "set_value.h"
#include "snmp_internal.h"

namespace tavpeer::agentx {

int value_for_agent(oid column, const netsnmp_variable_list &vb, const RegItem &item, PendingSet &pending) {
    SetValue value;
    switch (column) {
        case kColUnsigned:
        case kColSigned: {
            u_char wanted = column == kColUnsigned ? ASN_UNSIGNED : ASN_INTEGER;
            if (vb.type != wanted || vb.val_len != sizeof(long)) return SNMP_ERR_WRONGTYPE;
            long number = *vb.val.integer;
            if (column == kColUnsigned ? (number < 0 || number > static_cast<long>(UINT32_MAX))
                                       : (number < INT32_MIN || number > INT32_MAX))
                return SNMP_ERR_WRONGVALUE;
            value = number_value(item.size, static_cast<uint32_t>(number));
            pending.old_value.assign(reinterpret_cast<const char *>(&item.number), sizeof item.number);
            break;
        }
        case kColString:
            if (vb.type != ASN_OCTET_STR) return SNMP_ERR_WRONGTYPE;
            value = text_value(item.size, std::string_view(reinterpret_cast<const char *>(vb.val.string), vb.val_len));
            pending.old_value = item.bytes + '\0';
            break;
        case kColRaw:
            if (vb.type != ASN_OCTET_STR) return SNMP_ERR_WRONGTYPE;
            value = raw_value(item.size, std::span<const unsigned char>(vb.val.string, vb.val_len));
            pending.old_value = item.bytes;
            break;
        case kColOid: {
            if (vb.type != ASN_OBJECT_ID) return SNMP_ERR_WRONGTYPE;
            std::vector<uint32_t> subids;
            for (std::size_t i = 0; i < vb.val_len / sizeof(oid); ++i)
                subids.push_back(static_cast<uint32_t>(vb.val.objid[i]));
            value = text_value(item.size, format_dotted_oid(subids));
            pending.old_value = item.bytes + '\0';
            break;
        }
        default:
            return SNMP_ERR_NOTWRITABLE;
    }
    if (!value.ok()) return value.fault == ValueFault::zero_in_text ? SNMP_ERR_WRONGVALUE : SNMP_ERR_WRONGLENGTH;
    // Fits the item but not the mail to its agent.
    if (value.bytes.size() > kMaxSetValue) return SNMP_ERR_WRONGLENGTH;
    pending.call.value.assign(value.bytes.begin(), value.bytes.end());
    return SNMP_ERR_NOERROR;
}

}  // namespace tavpeer::agentx
