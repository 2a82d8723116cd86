// Feeds arbitrary bytes to get_mib_vers as the MIB version file, then asks
// every branch query about the branches it loaded and a few others.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_files.h"
#include "tavcommon.h"

namespace {

void ask(int branch) {
    get_mib_branch(branch);
    get_mib_major_revision(branch);
    get_mib_minor_revision(branch);
    get_mib_condition(branch);
    get_next_mib_branch(branch);
    std::string dotted = "1.3.6.1.4.1.9047." + std::to_string(branch) + ".1";
    is_dot_in_current_package(dotted.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzzfiles::quiet_agent_log();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static std::string dir = fuzzfiles::scratch_dir();
    if (!fuzzfiles::write(dir + "/tavobjects.mibver", data, size)) abort();
    mibconffilename = dir.data();
    get_mib_vers();
    get_smallest_mib_branch();
    get_largest_mib_branch();
    for (int32_t i = 0; i <= max_mibvers && mibnumarray != nullptr && i < malloc_mibvers; ++i) ask(mibnumarray[i]);
    for (int branch : {-1, 0, 1, INT32_MIN, INT32_MAX}) ask(branch);
    return 0;
}
