// USB port connectors, expansion slot lookups, and the ISA and ECC tests.
#include <cstdlib>

#include "smbios/record.h"
#include "tavcommon.h"

extern "C" {
SmbUsbEntry *gUsb_tbl[SMB_USB_SLOTS];
}

namespace tav::smbios {
namespace {

constexpr uint8_t kPortConnectorType = 8;
constexpr uint8_t kSystemSlotType = 9;
constexpr uint8_t kMemoryArrayType = 16;
constexpr uint8_t kOemSlotType = 0xC0;
constexpr uint8_t kUsbPort = 0x10;
constexpr uint8_t kIsaSlot = 0x03;
constexpr uint8_t kSystemMemory = 3;
constexpr uint8_t kNoCorrection = 3;  // error correction values above it correct or detect errors

bool is_pci_slot_type(uint8_t type) { return type == 0x06 || type == 0x0E || type == 0x12 || type >= 0xA5; }

template <typename Match>
uint8_t *first_record(uint8_t type, Match match) {
    if (!IsSMBIOSAvailable()) return nullptr;
    auto found = first_record_of_type(type, match);
    return found ? found->data() : nullptr;
}

}  // namespace
}  // namespace tav::smbios

using tav::smbios::Record;

extern "C" {

int SmbParseUSBPortRecords(void) {
    using namespace tav::smbios;
    if (!IsSMBIOSAvailable() || !has_record_of_type(kPortConnectorType)) return 0;
    unsigned k = 0;
    for_each_record_of_type(kPortConnectorType, [&](const Record &port) {
        if (k == SMB_USB_SLOTS) return false;  // the table is full
        if (port.byte(0x08) != kUsbPort) return true;
        // The entry already in the slot is reused rather than leaked.
        SmbUsbEntry *&slot = gUsb_tbl[k];
        if (slot == nullptr) slot = static_cast<SmbUsbEntry *>(malloc(sizeof(SmbUsbEntry)));
        if (slot == nullptr) return true;
        slot->portNumber = k + 1u;
        slot->portType = 2;
        ++k;
        return true;
    });
    return 1;
}

uint8_t *SmbFindPciSlotRecord(int slot_id) {
    using namespace tav::smbios;
    auto id = static_cast<uint8_t>(slot_id);
    return first_record(kSystemSlotType, [id](const Record &slot) {
        return is_pci_slot_type(slot.byte(0x05)) && slot.byte_if_present(0x09) == id;
    });
}

uint8_t *SmbFindZynPciSlotRecord(int slot_number) {
    using namespace tav::smbios;
    auto number = static_cast<uint8_t>(slot_number);
    return first_record(kOemSlotType, [number](const Record &slot) { return slot.byte_if_present(0x05) == number; });
}

int SmbChkForIsaSlots(void) {
    using namespace tav::smbios;
    return first_record(kSystemSlotType, [](const Record &slot) { return slot.byte(0x05) == kIsaSlot; }) != nullptr;
}

int SmbChkForECCSupported(void) {
    using namespace tav::smbios;
    return first_record(kMemoryArrayType, [](const Record &array) {
               return array.byte(0x05) == kSystemMemory && array.byte(0x06) > kNoCorrection;
           }) != nullptr;
}

}  // extern "C"
