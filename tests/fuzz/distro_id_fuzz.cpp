// Feeds arbitrary bytes to distroid_init as the output of "distro-id.sh": a
// script of that name, first on PATH, prints the file each run writes. Every
// run asks all five lookups and ends with distroid_exit.
#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_files.h"
#include "tavcommon.h"

namespace {

std::string output_file;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    const std::string &dir = fuzzfiles::scratch_dir();
    output_file = dir + "/output";
    std::string script = "#!/bin/sh\nexec cat '" + output_file + "'\n";
    if (!fuzzfiles::write(dir + "/distro-id.sh", script) || chmod((dir + "/distro-id.sh").c_str(), 0755) != 0) abort();
    setenv("PATH", (dir + ":/usr/bin:/bin").c_str(), 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (!fuzzfiles::write(output_file, data, size)) abort();
    if (distroid_init() != 0) abort();
    for (char *(*lookup)() : {distroid_vendor, distroid_name, distroid_flavor, distroid_version, distroid_description})
        if (char *value = lookup()) (void)strlen(value);
    distroid_exit();
    return 0;
}
