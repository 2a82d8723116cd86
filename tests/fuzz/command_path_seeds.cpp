// Writes a starting corpus for the find_command_path target: which's output
// for a found command, for none, for a path that just fits and one that does
// not, several lines, and bytes a shell treats apart.
#include <string>

#include "fuzz_files.h"

int main(int argc, char **argv) {
    const std::string dir = fuzzfiles::corpus_dir(argc, argv);
    struct Seed {
        const char *name;
        std::string output;
    };
    const Seed seeds[] = {
        {"found", "/usr/bin/tool\n"},
        {"none", ""},
        {"no-newline", "/usr/bin/tool"},
        {"fits", "/" + std::string(253, 'p') + "\n"},
        {"too-long", "/" + std::string(300, 'p') + "\n"},
        {"lines", "/usr/bin/tool\n/bin/tool\n\n\n"},
        {"odd-bytes", std::string("/usr/b\0in/t\xffool\r\n", 16)},
    };
    bool ok = true;
    char pick = 0;
    for (const Seed &seed : seeds)
        ok = fuzzfiles::write(dir + "/" + seed.name, std::string(1, pick++) + seed.output) && ok;
    return ok ? 0 : 1;
}
