// Feeds arbitrary output of the system's which command to find_command_path:
// a stand-in which, first on PATH, prints the input, and the library's own
// lookup script and output handling do the rest. The command's name is one
// of a few fixed ones (with a blank, a quote, a leading dash), never the
// input's, so that the fuzzer runs no shell text of its own.
//
// Input: a byte that picks the name, then what which prints.
#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_files.h"
#include "tavcommon.h"

namespace {

constexpr const char *kNames[] = {"tool", "my tool", "it's", "-n", "a*"};
std::string output_file;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzzfiles::quiet_agent_log();
    const std::string &dir = fuzzfiles::scratch_dir();
    const std::string bin = dir + "/bin";
    output_file = dir + "/which-output";
    mkdir(bin.c_str(), 0700);
    if (!fuzzfiles::write(bin + "/which", "#!/bin/sh\nexec cat \"$TAVFUZZ_WHICH_OUTPUT\"\n") ||
        chmod((bin + "/which").c_str(), 0700) != 0)
        abort();
    setenv("TAVFUZZ_WHICH_OUTPUT", output_file.c_str(), 1);
    setenv("PATH", (bin + ":/usr/bin:/bin").c_str(), 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return -1;
    if (!fuzzfiles::write(output_file, data + 1, size - 1)) abort();
    char *path = find_command_path(kNames[data[0] % std::size(kNames)]);
    if (path == nullptr) return 0;  // cut short
    // At most 255 characters came back, without the newline that ended them.
    size_t length = strlen(path);
    if (length > 255 || (length > 0 && path[length - 1] == '\n')) abort();
    free(path);
    return 0;
}
