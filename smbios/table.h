// The process's copy of the SMBIOS structure table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace tav::smbios {

// Loads the table once: from the kernel's export of it, or where the kernel
// exports none, through the EFI listing or a scan of the BIOS area in
// physical memory. Whether a table is loaded; a loaded one is kept. Throws
// std::bad_alloc without memory for the reading of the kernel's files.
bool load_table();
// Releases the copy (and every pointer into it) and lowers the flag.
void release_table();
// Releases a loaded table, then loads one.
bool reload_table();
// Whether a table is loaded.
bool table_available();

// The table copy; empty while none is loaded.
std::span<uint8_t> table();

// Counts loads and releases, so that a walk can tell that the copy it walks
// went away under it (from inside an agent's callback).
unsigned table_generation();

// Loads an exact-size heap copy of the bytes as the table, replacing any
// earlier copy, and raises the available flag. For the fuzz target, which
// feeds arbitrary bytes through the readers; false when the copy cannot be
// allocated (nothing changes then).
bool install_table_copy(const uint8_t *bytes, size_t length);

// Loads the table from a copy of the kernel's export: its entry point file
// and its table file. Nothing changes when they hold no usable table.
void load_from_kernel_files(const char *entry_point_path, const char *table_path);

}  // namespace tav::smbios
