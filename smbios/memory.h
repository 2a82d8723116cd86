// The memory inventory: the operations behind the memory functions of the C
// interface.
#pragma once

#include <cstdint>
#include <optional>

#include "tavcommon.h"

namespace tav::smbios {

// Fills gMemoryMod (memCount modules, each handed to gWriteMemoduleMem) from
// the memory devices of the system memory arrays, and gMemTag with their
// slots by location; false without a table, arrays, or memory for the index.
bool parse_memory();
// The sum of the devices' sizes in KB, kept to 32 bits; none without a table
// or arrays.
std::optional<uint32_t> total_memory_kb();

// Where the maker's location structure puts the memory device of a handle.
struct MemoryLocation {
    uint64_t processor, slot, socket;
};
std::optional<MemoryLocation> memory_location(uint16_t device_handle);

// Whether a system memory array corrects errors.
bool ecc_supported();

// The order of two modules by processor, slot and DIMM number (differences
// wrapping at 64 bits); null first.
int64_t compare_modules(const SmbMemModule *x, const SmbMemModule *y);

}  // namespace tav::smbios
