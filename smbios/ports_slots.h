// USB port connectors, expansion slot lookups, and the ISA slot test: the
// operations behind their functions in the C interface.
#pragma once

#include <cstdint>

namespace tav::smbios {

// Fills gUsb_tbl from the USB port connectors; false without a table or
// connectors.
bool parse_usb_ports();
// The PCI slot structure of a slot ID, and the maker's slot structure of a
// slot number (each its low 8 bits); null for none or without a table.
uint8_t *find_pci_slot_record(uint8_t slot_id);
uint8_t *find_oem_pci_slot_record(uint8_t slot_number);
// Whether a slot structure describes an ISA slot.
bool has_isa_slots();

}  // namespace tav::smbios
