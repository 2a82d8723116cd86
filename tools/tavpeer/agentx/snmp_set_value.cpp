// The value a manager's SET of a registry item carries, as the owning agent
// is handed it.
#include <climits>
#include <cstring>

#include "oid_text.h"
#include "set_value.h"
#include "snmp_internal.h"

namespace tavpeer::agentx {

int value_for_agent(oid column, const netsnmp_variable_list &vb, const RegItem &item, PendingSet &pending) {
    std::string &value = pending.call.value;
    const char *bytes = reinterpret_cast<const char *>(vb.val.string);
    switch (column) {
        case kColUnsigned:
        case kColSigned: {
            u_char wanted = column == kColUnsigned ? ASN_UNSIGNED : ASN_INTEGER;
            if (vb.type != wanted || vb.val_len != sizeof(long)) return SNMP_ERR_WRONGTYPE;
            long number = *vb.val.integer;
            if (column == kColUnsigned ? (number < 0 || number > static_cast<long>(UINT32_MAX))
                                       : (number < INT32_MIN || number > INT32_MAX))
                return SNMP_ERR_WRONGVALUE;
            uint32_t bits = static_cast<uint32_t>(number);
            value.assign(reinterpret_cast<const char *>(&bits), sizeof bits);
            pending.old_value.assign(reinterpret_cast<const char *>(&item.number), sizeof item.number);
            break;
        }
        case kColString:
            if (vb.type != ASN_OCTET_STR) return SNMP_ERR_WRONGTYPE;
            value.assign(bytes, vb.val_len);
            if (value.find('\0') != std::string::npos) return SNMP_ERR_WRONGVALUE;
            if (value.size() + 1 > item.size) return SNMP_ERR_WRONGLENGTH;
            value.push_back('\0');
            pending.old_value = item.bytes + '\0';
            break;
        case kColRaw:
            if (vb.type != ASN_OCTET_STR) return SNMP_ERR_WRONGTYPE;
            // Agents keep the length fixed: a shorter value would leave old
            // bytes behind it in what managers read.
            if (vb.val_len != std::min(item.length, item.size)) return SNMP_ERR_WRONGLENGTH;
            value.assign(bytes, vb.val_len);
            pending.old_value = item.bytes;
            break;
        case kColOid: {
            if (vb.type != ASN_OBJECT_ID) return SNMP_ERR_WRONGTYPE;
            std::vector<uint32_t> subids;
            for (std::size_t i = 0; i < vb.val_len / sizeof(oid); ++i)
                subids.push_back(static_cast<uint32_t>(vb.val.objid[i]));
            value = format_dotted_oid(subids);
            if (value.size() + 1 > item.size) return SNMP_ERR_WRONGLENGTH;
            value.push_back('\0');
            pending.old_value = item.bytes + '\0';
            break;
        }
        default:
            return SNMP_ERR_NOTWRITABLE;
    }
    // Fits the item but not the mail to its agent.
    if (value.size() > kMaxSetValue) return SNMP_ERR_WRONGLENGTH;
    return SNMP_ERR_NOERROR;
}

}  // namespace tavpeer::agentx
