// Feeds arbitrary bytes to the reading of the appliance settings file, then
// asks is_appliance and get_appliance_data about every key and a few others.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fuzz_files.h"
#include "platform/appliance.h"
#include "tavcommon.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzzfiles::quiet_agent_log();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // fmemopen refuses an empty buffer; an empty file reads the same.
    FILE *file = size > 0 ? fmemopen(const_cast<uint8_t *>(data), size, "r") : fopen("/dev/null", "re");
    if (file == nullptr) abort();
    tav::read_appliance_file(file);
    fclose(file);

    int appliance = is_appliance();
    if (appliance != 0 && appliance != 1) abort();
    void *id = get_appliance_data("ProductID");
    if ((id != nullptr) != (appliance == 1)) abort();
    for (const char *key : {"ProductName", "VcdbVersion", "VcdbName", "OsVersion", "OsName", "osname"}) {
        auto *text = static_cast<const char *>(get_appliance_data(key));
        if ((text != nullptr) != (appliance == 1)) abort();
        if (text != nullptr) (void)strlen(text);
    }
    for (const char *key : {"Vendor", "", "ProductIDs"})
        if (get_appliance_data(key) != nullptr) abort();
    return 0;
}
