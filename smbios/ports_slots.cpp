// USB port connectors, expansion slot lookups, and the ISA slot test.
#include "smbios/ports_slots.h"

#include <cstdlib>

#include "smbios/layouts.h"
#include "smbios/record.h"
#include "tavcommon.h"

namespace tav::smbios {
namespace {

namespace sys_slot = system_slot;

bool is_pci_slot_type(uint8_t type) {
    return type == sys_slot::kPci || type == sys_slot::kPci66 || type == sys_slot::kPciX ||
           type >= sys_slot::kFirstPciExpress;
}

template <typename Match>
uint8_t *first_record(uint8_t type, Match match) {
    if (!table_available()) return nullptr;
    auto found = first_record_of_type(type, match);
    return found ? found->data() : nullptr;
}

}  // namespace

bool parse_usb_ports() {
    if (!table_available() || !has_record_of_type(port_connector::kType)) return false;
    unsigned k = 0;
    for_each_record_of_type(port_connector::kType, [&](const Record &port) {
        if (k == SMB_USB_SLOTS) return false;  // the table is full
        if (port.byte(port_connector::kPortType) != port_connector::kUsb) return true;
        // The entry already in the slot is reused rather than leaked.
        SmbUsbEntry *&slot = gUsb_tbl[k];
        if (slot == nullptr) slot = static_cast<SmbUsbEntry *>(malloc(sizeof(SmbUsbEntry)));
        if (slot == nullptr) return true;
        slot->portNumber = k + 1u;
        slot->portType = codes::kPortUsb;
        ++k;
        return true;
    });
    return true;
}

uint8_t *find_pci_slot_record(uint8_t slot_id) {
    return first_record(sys_slot::kType, [slot_id](const Record &record) {
        return is_pci_slot_type(record.byte(sys_slot::kSlotType)) &&
               record.byte_if_present(sys_slot::kSlotId) == slot_id;
    });
}

uint8_t *find_oem_pci_slot_record(uint8_t slot_number) {
    return first_record(oem_slot::kType, [slot_number](const Record &record) {
        return record.byte_if_present(oem_slot::kSlotNumber) == slot_number;
    });
}

bool has_isa_slots() {
    return first_record(sys_slot::kType, [](const Record &record) {
               return record.byte(sys_slot::kSlotType) == sys_slot::kIsa;
           }) != nullptr;
}

}  // namespace tav::smbios
