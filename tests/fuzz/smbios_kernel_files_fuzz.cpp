// Feeds arbitrary kernel exports through the SMBIOS route that reads them:
// an entry point file and a table file, written as the kernel's sysfs
// export holds them (the table may be shorter or longer than the entry point
// says), loaded by the library's own reading, and walked by every reader.
//
// Input: the entry point's length (one byte), its bytes, then the table.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "exercise.h"
#include "fuzz_files.h"
#include "smbios/table.h"
#include "tavcommon.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return -1;
    static const std::string entry_path = fuzzfiles::scratch_dir() + "/smbios_entry_point";
    static const std::string table_path = fuzzfiles::scratch_dir() + "/DMI";
    const size_t entry_length = std::min<size_t>(data[0], size - 1);
    if (!fuzzfiles::write(entry_path, data + 1, entry_length) ||
        !fuzzfiles::write(table_path, data + 1 + entry_length, size - 1 - entry_length))
        abort();
    tav::smbios::load_from_kernel_files(entry_path.c_str(), table_path.c_str());
    if (IsSMBIOSAvailable() == 1) {
        // The copy holds no more than the file did.
        if (tav::smbios::table().size() > size - 1 - entry_length) abort();
        smbtest::exercise_every_reader();
    }
    DeinitSMBIOS();
    return 0;
}
