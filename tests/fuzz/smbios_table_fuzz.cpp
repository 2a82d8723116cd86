// Feeds arbitrary bytes through the SMBIOS readers: as the table copy through
// every walker, lookup and inventory, and as an entry point and an EFI system
// table listing through the parsers that find the table.
#include <cstdint>
#include <cstdio>
#include <span>

#include "exercise.h"
#include "smbios/entry_point.h"
#include "smbios/table.h"
#include "tavcommon.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::span<const uint8_t> bytes(data, size);
    tav::smbios::scan_for_entry_point(bytes);
    tav::smbios::parse_kernel_entry_point(bytes);
    if (size > 0) {
        if (FILE *listing = fmemopen(const_cast<uint8_t *>(data), size, "r")) {
            tav::smbios::efi_smbios_address(listing);
            fclose(listing);
        }
    }

    if (!tav::smbios::install_table_copy(data, size)) return 0;
    smbtest::exercise_every_reader();
    DeinitSMBIOS();
    return 0;
}
