// Writes a starting corpus for the module list target: a name, then a list
// as the kernel prints it.
#include <cstdio>
#include <string>

#include "fuzz_files.h"

int main(int argc, char **argv) {
    const std::string dir = fuzzfiles::corpus_dir(argc, argv);
    const std::string list =
        "ipmi_si 77824 1 - Live 0x0000000000000000\n"
        "ipmi_msghandler 77824 2 ipmi_devintf,ipmi_si, Live 0x0000000000000000\n"
        "bnx2x 1146880 0 - Live 0x0000000000000000\n";
    bool ok = fuzzfiles::write(dir + "/found", "bnx2x\n" + list);
    ok = fuzzfiles::write(dir + "/absent", "e1000e\n" + list) && ok;
    std::string long_list;
    while (long_list.size() < 5000) long_list += "pad_module 16384 0 - Live 0x0\n";
    ok = fuzzfiles::write(dir + "/long", "pad_module\n" + long_list) && ok;
    return ok ? 0 : 1;
}
