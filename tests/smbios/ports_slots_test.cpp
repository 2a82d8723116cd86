// USB port connectors, slot lookups, and the ISA and ECC tests.
#include <gtest/gtest.h>

#include "server_table.h"
#include "tavcommon.h"

using namespace smbtest;

namespace {

// Checks the readers for USB connectors, slots, ISA and error correction on small tables made by
// the builders below, and on the two-socket server. The USB parse fills gUsb_tbl, while the slot
// lookups return a pointer to the record itself, from which the handle is put together low byte
// first to tell which record was found. The ISA and ECC checks need no parse before them, only a
// loaded table.
uint16_t handle_of(const uint8_t *record) { return static_cast<uint16_t>(record[2] | record[3] << 8); }

Structure port(uint16_t handle, uint8_t type) { return Structure(8, handle, 9).u8(0x08, type); }
Structure slot(uint16_t handle, uint8_t type, uint16_t id) {
    return Structure(9, handle, 0x11).u8(0x05, type).u16(0x09, id);
}
Structure memory_array(uint16_t handle, uint8_t use, uint8_t ecc) {
    return Structure(16, handle, 0x17).u8(0x05, use).u8(0x06, ecc);
}

TEST(PortsAndSlots, TwoSocketServer) {
    ASSERT_TRUE(load_by_scan(assemble(two_socket_server())));
    ASSERT_EQ(SmbParseUSBPortRecords(), 1);
    for (uint64_t i = 0; i < 3; ++i) {
        ASSERT_NE(gUsb_tbl[i], nullptr);
        EXPECT_EQ(+gUsb_tbl[i]->portNumber, i + 1) << "the serial connector is not counted";
        EXPECT_EQ(+gUsb_tbl[i]->portType, 2u);
    }
    EXPECT_EQ(gUsb_tbl[3], nullptr);

    struct Lookup {
        int id;
        uint16_t handle;  // 0: not found
    };
    // Only the low byte of the id is compared, so 0x103 finds the same record as 3. The maker's
    // slot lookup below behaves the same way with 0x101 and 1.
    const Lookup pci[] = {{1, 0x0900}, {3, 0x0902}, {0x103, 0x0902}, {4, 0x0903}, {5, 0}, {7, 0}};
    for (const Lookup &l : pci) {
        uint8_t *r = SmbFindPciSlotRecord(l.id);
        EXPECT_EQ(r ? handle_of(r) : 0, l.handle) << "slot id " << l.id;
    }
    const Lookup oem[] = {{4, 0x0C00}, {1, 0x0C01}, {0x101, 0x0C01}, {9, 0}};
    for (const Lookup &l : oem) {
        uint8_t *r = SmbFindZynPciSlotRecord(l.id);
        EXPECT_EQ(r ? handle_of(r) : 0, l.handle) << "slot number " << l.id;
    }
    EXPECT_EQ(SmbChkForIsaSlots(), 1);
    EXPECT_EQ(SmbChkForECCSupported(), 1);
}

TEST(PortsAndSlots, PciSlotTypes) {
    // The first seven are accepted as PCI, the rest are not; pairs such as 0x0E and 0x0F, 0x12 and
    // 0x11, 0xA5 and 0xA4 sit on either side of an edge. Each slot's id is its index here, so
    // looking up id i tests types[i]. Type 0x03 is the ISA slot that the last check finds.
    const uint8_t types[] = {0x06, 0x0E, 0x12, 0xA5, 0xA6, 0xBB, 0xFF, 0x0F, 0x03, 0x11, 0xA4, 0x00};
    std::vector<Structure> table;
    for (uint16_t i = 0; i < std::size(types); ++i)
        table.push_back(slot(static_cast<uint16_t>(0x900 + i), types[i], i));
    ASSERT_TRUE(load_by_scan(assemble(table)));
    for (int i = 0; i < static_cast<int>(std::size(types)); ++i)
        EXPECT_EQ(SmbFindPciSlotRecord(i) != nullptr, i < 7) << "slot type " << int(types[i]);
    EXPECT_EQ(SmbChkForIsaSlots(), 1);
}

TEST(PortsAndSlots, UsbTableFillsToItsEnd) {
    std::vector<Structure> table;
    // The third connector is not USB. It must leave no gap, so the fourth connector becomes port 3
    // in gUsb_tbl[2].
    for (uint16_t i = 0; i < 7; ++i) table.push_back(port(static_cast<uint16_t>(0x800 + i), i == 2 ? 0x09 : 0x10));
    ASSERT_TRUE(load_by_scan(assemble(table)));
    ASSERT_EQ(SmbParseUSBPortRecords(), 1);
    for (uint64_t i = 0; i < SMB_USB_SLOTS; ++i) {
        ASSERT_NE(gUsb_tbl[i], nullptr);
        EXPECT_EQ(+gUsb_tbl[i]->portNumber, i + 1);
    }
    SmbUsbEntry *first = gUsb_tbl[0];
    ASSERT_EQ(SmbParseUSBPortRecords(), 1);
    EXPECT_EQ(gUsb_tbl[0], first) << "entries are reused, not leaked";
}

TEST(PortsAndSlots, EccOnlyForCorrectingSystemMemory) {
    struct Row {
        uint8_t use, ecc;
        int expected;
    };
    // With use 3, the correction codes 4, 6 and 7 count and 1 and 3 do not; use 4 fails even with
    // code 5.
    const Row rows[] = {{4, 5, 0}, {3, 3, 0}, {3, 4, 1}, {3, 6, 1}, {3, 7, 1}, {3, 1, 0}};
    for (const Row &row : rows) {
        DeinitSMBIOS();
        ASSERT_TRUE(load_by_scan(assemble({memory_array(0x1000, row.use, row.ecc)})));
        EXPECT_EQ(SmbChkForECCSupported(), row.expected) << int(row.use) << " " << int(row.ecc);
    }
    DeinitSMBIOS();
    // The first array is ruled out by its use, so the search has to go on to the second.
    ASSERT_TRUE(load_by_scan(assemble({memory_array(0x1000, 4, 6), memory_array(0x1001, 3, 5)})));
    EXPECT_EQ(SmbChkForECCSupported(), 1) << "any system memory array counts";
}

TEST(PortsAndSlots, NothingWithoutTableOrStructures) {
    EXPECT_EQ(SmbParseUSBPortRecords(), 0);
    EXPECT_EQ(SmbFindPciSlotRecord(0), nullptr);
    EXPECT_EQ(SmbFindZynPciSlotRecord(0), nullptr);
    EXPECT_EQ(SmbChkForIsaSlots(), 0);
    EXPECT_EQ(SmbChkForECCSupported(), 0);
    // One PCI slot with id 0: the id that found nothing without a table is now found, while the
    // USB and ISA readers still report none.
    ASSERT_TRUE(load_by_scan(assemble({slot(0x900, 0x06, 0)})));
    EXPECT_EQ(SmbParseUSBPortRecords(), 0);
    EXPECT_EQ(gUsb_tbl[0], nullptr);
    EXPECT_EQ(SmbChkForIsaSlots(), 0);
    EXPECT_NE(SmbFindPciSlotRecord(0), nullptr);
}

}  // namespace
