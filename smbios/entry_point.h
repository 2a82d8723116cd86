// Reading the entry points that tell where the structure table lies.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>

namespace tav::smbios {

struct TableLocation {
    uint64_t address;
    uint32_t length;
};

// The 8-bit sum of the bytes, 0 for a valid entry point.
uint8_t checksum(std::span<const uint8_t> bytes);

// The length (0x16) and address (0x18) fields of a 2.x entry point, taken as
// they are; bytes must hold at least 0x1C bytes.
TableLocation entry_point_fields(std::span<const uint8_t> bytes);

// The first "_SM_" entry point on a 16-byte boundary of the legacy BIOS area
// whose checksum is 0 and whose version is 2.1 or later.
std::optional<TableLocation> scan_for_entry_point(std::span<const uint8_t> area);

// The value of the first line of an EFI system table listing whose key is
// exactly "SMBIOS".
std::optional<uint64_t> efi_smbios_address(FILE *listing);

// The kernel's copy of the entry point: "_SM_" (length and address as above)
// or "_SM3_" (maximum table size at 0x0C, 64-bit address at 0x10).
struct KernelEntryPoint {
    TableLocation location;
    bool length_is_maximum;  // SMBIOS 3: the table may be shorter
};
std::optional<KernelEntryPoint> parse_kernel_entry_point(std::span<const uint8_t> bytes);

}  // namespace tav::smbios
