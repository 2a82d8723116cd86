/*
 * Builds a fixed table of a two-processor machine. Small helpers each fill one kind of structure,
 * and two_socket_server strings the results together in table order. Structures refer to one
 * another by handle, so a handle changed in one place has to change in the structures that name
 * it. Position matters as well, since some of the maker's records are matched by their order.
 */
#include "server_table.h"

namespace smbtest {
namespace {

// The level is stored less one beside the enabled bit: level 2 gives 0x80 | 1 = 0x81. The
// installed size also serves as the maximum size; its top bit selects 64 KB units, so 0x0500 is
// 1280 KB while 0x8140 is 320 units, or 20480 KB.
Structure cache(uint16_t handle, const char *name, uint8_t level, uint8_t mode, uint16_t installed, uint8_t speed) {
    return Structure(7, handle, 0x13)
        .str(0x04, name)
        .u8(0x05, static_cast<uint8_t>(0x80 | (level - 1)))  // enabled, internal
        .u8(0x06, mode)
        .u16(0x07, installed)
        .u16(0x09, installed)
        .u16(0x0B, 0x0002)
        .u16(0x0D, 0x0002)
        .u8(0x0F, speed)
        .u8(0x10, 0x06)
        .u8(0x11, 0x05)
        .u8(0x12, 0x08);
}

// Only the first cache handle is passed; the other two levels are taken as the next two handles.
// Passing 0x0703 links 0x0703, 0x0704 and 0x0705, so the caches must be numbered in level order
// without gaps. id_low fills the low bits of the processor id: 0x04 gives 0x00050654.
Structure processor(uint16_t handle, const char *socket, const char *version, uint16_t caches, uint8_t id_low) {
    return Structure(4, handle, 0x30)
        .str(0x04, socket)
        .u8(0x05, 3)     // central processor
        .u8(0x06, 0xB3)  // Intel Xeon
        .str(0x07, "Intel(R) Corporation")
        .u32(0x08, 0x00050650u | id_low)
        .u32(0x0C, 0xBFEBFBFF)
        .str(0x10, version)
        .u8(0x11, 0x8C)
        .u16(0x12, 100)
        .u16(0x14, 4000)
        .u16(0x16, 2100)
        .u8(0x18, 0x41)  // populated, enabled
        .u8(0x19, 0x3F)
        .u16(0x1A, caches)
        .u16(0x1C, static_cast<uint16_t>(caches + 1))
        .u16(0x1E, static_cast<uint16_t>(caches + 2))
        .str(0x20, "Not Specified")
        .str(0x21, "UNKNOWN")
        .str(0x22, "Not Specified")
        .u8(0x23, 20)
        .u8(0x24, 20)
        .u8(0x25, 40)
        .u16(0x26, 0x00FC)
        .u16(0x28, 0x00B3)
        .u16(0x2A, 20)
        .u16(0x2C, 20)
        .u16(0x2E, 40);
}

// A size of 0 makes an empty socket: maker, serial number and asset tag then read NO DIMM, while
// the part text is still the caller's. Sizes are in MB; 0x7FFF in the 16-bit field says that the
// real size is in extended.
Structure memory_device(uint16_t handle, uint16_t array, const char *locator, uint16_t size, uint32_t extended,
                        uint8_t form, uint8_t type, uint16_t detail, uint16_t speed, const char *part,
                        uint8_t attributes, uint16_t configured) {
    return Structure(17, handle, 0x28)
        .u16(0x04, array)
        .u16(0x06, 0xFFFE)
        .u16(0x08, 72)
        .u16(0x0A, 64)
        .u16(0x0C, size)
        .u8(0x0E, form)
        .u8(0x0F, 0)
        .str(0x10, locator)
        .str(0x11, "NODE 1")
        .u8(0x12, type)
        .u16(0x13, detail)
        .u16(0x15, speed)
        .str(0x17, size != 0 ? "Hynix" : "NO DIMM")
        .str(0x18, size != 0 ? "12345678" : "NO DIMM")
        .str(0x19, size != 0 ? "0123" : "NO DIMM")
        .str(0x1A, part)
        .u8(0x1B, attributes)
        .u32(0x1C, extended)
        .u16(0x20, configured)
        .u16(0x22, 1200)
        .u16(0x24, 1200)
        .u16(0x26, 1200);
}

Structure oem_location(uint16_t handle, uint16_t device, uint8_t slot, uint8_t socket, uint8_t processor) {
    return Structure(0xCA, handle, 9).u16(0x04, device).u8(0x06, slot).u8(0x07, socket).u8(0x08, processor);
}

// Bytes 0x07 to 0x09 are not written and keep the zeros Structure starts with.
Structure oem_device(uint16_t handle, uint16_t device, uint8_t flags, uint16_t value1, uint16_t value2) {
    return Structure(0xE8, handle, 0x0E).u16(0x04, device).u8(0x06, flags).u16(0x0A, value1).u16(0x0C, value2);
}

Structure port(uint16_t handle, const char *name, uint8_t connector, uint8_t type) {
    return Structure(8, handle, 9).str(0x04, name).u8(0x05, 0).str(0x06, name).u8(0x07, connector).u8(0x08, type);
}

Structure slot(uint16_t handle, const char *name, uint8_t type, uint16_t id, uint8_t bus) {
    return Structure(9, handle, 0x11)
        .str(0x04, name)
        .u8(0x05, type)
        .u8(0x06, 0x0D)
        .u8(0x07, 0x03)
        .u8(0x08, 0x04)
        .u16(0x09, id)
        .u8(0x0B, 0x0C)
        .u8(0x0C, 0x01)
        .u16(0x0D, 0)
        .u8(0x0F, bus)
        .u8(0x10, 0x00);
}

}  // namespace

std::vector<Structure> two_socket_server() {
    std::vector<Structure> t;
    t.push_back(Structure(0, 0x0000, 0x18)
                    .str(0x04, "Tarvos")
                    .str(0x05, "U30 v2.42")
                    .u16(0x06, 0xF000)
                    .str(0x08, "03/14/2024"));
    // The empty text stores 0 and uses no string number, so the serial number becomes string 3.
    // The identifier starts with a zero byte, so its length of 16 is given explicitly; without it
    // the string would be empty.
    t.push_back(Structure(1, 0x0100, 0x1B)
                    .str(0x04, "Tarvos")
                    .str(0x05, "BX2200 Gen10")
                    .str(0x06, "")
                    .str(0x07, "CZJ0250ABC")
                    .raw(0x08, std::string("\x00\x11\x22\x33\x44\x55\x66\x77\x88\x99\xAA\xBB\xCC\xDD\xEE\xFF", 16))
                    .u8(0x18, 0x06)
                    .str(0x19, "P19720-B21")
                    .str(0x1A, "BX"));
    t.push_back(Structure(2, 0x0200, 0x0F)
                    .str(0x04, "Tarvos")
                    .str(0x05, "BX2200 Mk7 VN board")
                    .str(0x06, "A")
                    .str(0x07, "PWUVL0BRH1")
                    .str(0x08, "BOARD-TAG-1")
                    .u8(0x09, 0x09)
                    .u16(0x0B, 0x0300)
                    .u8(0x0D, 0x0A));
    t.push_back(Structure(3, 0x0300, 0x15)
                    .str(0x04, "Tarvos")
                    .u8(0x05, 23)  // rack mount chassis
                    .str(0x06, "")
                    .str(0x07, "CHS0001122")
                    .str(0x08, "CHASSIS-TAG-7")
                    .u8(0x09, 3)
                    .u8(0x0A, 3)
                    .u8(0x0B, 3)
                    .u8(0x0C, 3));
    // Processor 1: its caches are 0x0700-0x0702; processor 2: 0x0703-0x0705.
    t.push_back(cache(0x0700, "L1-Cache", 1, 0x01, 0x0500, 1));  // 1280 KB, write-back
    t.push_back(cache(0x0701, "L2-Cache", 2, 0x00, 0x8140, 4));  // 320 x 64 KB, write-through
    t.push_back(cache(0x0702, "L3-Cache", 3, 0x02, 0xB700, 9));  // 0x3700 x 64 KB, varies
    t.push_back(cache(0x0703, "L1-Cache", 1, 0x01, 0x0500, 1));
    t.push_back(cache(0x0704, "L2-Cache", 2, 0x01, 0x8140, 4));
    t.push_back(cache(0x0705, "L3-Cache", 3, 0x01, 0xB700, 9));
    t.push_back(processor(0x0400, "Proc 1", "Intel(R) Xeon(R) Gold 6230 CPU @ 2.10GHz", 0x0700, 0x04));
    // A single space is not an empty text: it is stored as a string, so a reader gets a blank
    // version rather than none. The socket name holds two numbers, 3 and 2.
    t.push_back(processor(0x0401, "SLOT 3 Proc 2", " ", 0x0703, 0x07));
    // The maker's record for the first processor: slot 1.
    t.push_back(Structure(0xC5, 0x0500, 0x0A).u16(0x04, 0x0400).u8(0x06, 0x01).u8(0x07, 0x00).u8(0x08, 1));

    // The count byte has to equal the number of extra strings, here 3, because no field points at
    // them.
    t.push_back(Structure(11, 0x0B00, 5)
                    .u8(0x04, 3)
                    .extra("Tarvos Reference Platform")
                    .extra("Product ID: 871940-B21")
                    .extra("PSF:"));
    t.push_back(Structure(0xE2, 0x0E20, 0x15).str(0x14, "MXQ82103FG"));

    // System memory: two DIMMs per processor, one socket of each empty.
    t.push_back(Structure(16, 0x1000, 0x17)
                    .u8(0x04, 3)
                    .u8(0x05, 3)
                    .u8(0x06, 6)
                    .u32(0x07, 0x80000000u)
                    .u16(0x0B, 0xFFFE)
                    .u16(0x0D, 4));
    t.push_back(memory_device(0x1100, 0x1000, "PROC 1 DIMM 1", 0x4000, 0, 0x09, 0x1A, 0x2080, 2933, "M393A2K43CB2-CVF",
                              0x02, 2666));
    t.push_back(memory_device(0x1101, 0x1000, "PROC 1 DIMM 2", 0, 0, 0x09, 0x02, 0x0004, 0, "NOT AVAILABLE", 0, 0));
    // The size field is at its 0x7FFF marker, so the extended 65536 MB counts: 64 GB.
    t.push_back(memory_device(0x1102, 0x1000, "PROC 2 DIMM 1", 0x7FFF, 65536, 0x09, 0x1A, 0x2080, 2933,
                              "M386AAG40MMB-CVF", 0x04, 2666));
    t.push_back(memory_device(0x1103, 0x1000, "PROC 2 DIMM 2", 0, 0, 0x09, 0x02, 0x0004, 0, "NOT AVAILABLE", 0, 0));
    // Location records for the populated devices, in the maker's order.
    t.push_back(oem_location(0xCA00, 0x1102, 0xFF, 6, 2));
    // Comes second although its device, 0x1100, comes first; the match has to be made by handle.
    t.push_back(oem_location(0xCA01, 0x1100, 0xFF, 12, 1));
    // Device records by position: the first matches device 0, the second is
    // not the second device's and adds nothing, the third matches device 2.
    t.push_back(oem_device(0xE800, 0x1100, 0x01, 0x1234, 0x0042));
    t.push_back(oem_device(0xE801, 0x1102, 0x01, 0x5678, 0x0043));
    t.push_back(oem_device(0xE802, 0x1102, 0x0E, 0x5678, 0x0043));
    // Flash memory is not system memory and adds no module.
    t.push_back(Structure(16, 0x1001, 0x17).u8(0x04, 3).u8(0x05, 4).u8(0x06, 6).u16(0x0D, 1));
    // Belongs to array 0x1001, not 0x1000, which separates it from the modules above; its size of
    // 0x0040 is nonzero, so size alone would not exclude it.
    t.push_back(memory_device(0x1110, 0x1001, "FLASH", 0x0040, 0, 0x08, 0x0E, 0x0000, 0, "", 0, 0));

    t.push_back(port(0x0800, "USB 1", 0x12, 0x10));
    t.push_back(port(0x0801, "COM 1", 0x08, 0x09));
    t.push_back(port(0x0802, "USB 2", 0x12, 0x10));
    // Has the same codes as the two USB ports above; only the name sets it apart.
    t.push_back(port(0x0803, "Internal USB", 0x12, 0x10));

    t.push_back(slot(0x0900, "PCI 1", 0x06, 1, 0x10));
    t.push_back(slot(0x0901, "AGP 3", 0x0F, 3, 0x11));
    // Shares id 3 with the AGP slot, so the id alone does not identify a slot; the bus, 0x12
    // against 0x11, does.
    t.push_back(slot(0x0902, "PCIe x1 slot 3", 0xA6, 3, 0x12));
    t.push_back(slot(0x0903, "PCIe Gen3 x16 slot 4", 0xBB, 0x0104, 0x13));
    t.push_back(slot(0x0904, "ISA 5", 0x03, 5, 0x00));
    // Bytes 5 and 6 repeat the number and bus of a slot above: 4 and 0x13 are those of slot 4, and
    // the next record's 1 and 0x10 those of PCI 1. The order is the reverse of the slots'.
    t.push_back(Structure(0xC0, 0x0C00, 0x08).u8(0x04, 0x01).u8(0x05, 4).u8(0x06, 0x13));
    t.push_back(Structure(0xC0, 0x0C01, 0x08).u8(0x04, 0x01).u8(0x05, 1).u8(0x06, 0x10));

    // Type 127 marks the end of the table, so new structures have to go in before it. It is a bare
    // 4-byte header without strings.
    t.push_back(Structure(127, 0x7F00, 4));
    return t;
}

}  // namespace smbtest
