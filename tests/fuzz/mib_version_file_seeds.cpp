// Writes a starting corpus for the MIB version file target: files as the
// package installs them, and a few lines the loader must pass over.
#include <cstdio>
#include <string>

#include "fuzz_files.h"

int main(int argc, char **argv) {
    const std::string dir = fuzzfiles::corpus_dir(argc, argv);
    bool ok = fuzzfiles::write(dir + "/package", "1: 2.0\n2: 1.3\n10: 4.12\n100: 1.0\n");
    ok = fuzzfiles::write(dir + "/spacing", "  7 :3.1\n\t8:  0.9\r\n\n9: -1.+2\n") && ok;
    ok = fuzzfiles::write(dir + "/errors", "# comment\n5: 1\nabc\n6: 2.1 trailing\n2147483647: 1.1\n") && ok;
    return ok ? 0 : 1;
}
