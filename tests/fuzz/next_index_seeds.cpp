// Writes a starting corpus for the table directory target: tables of one
// and of several index widths, names that are no instances, dotted base
// names, long and negative indexes, and walks on listings read at once,
// read after the clock has passed the last change, and kept across changes.
#include <string>

#include "fuzz_files.h"

int main(int argc, char **argv) {
    const std::string dir = fuzzfiles::corpus_dir(argc, argv);
    const struct {
        const char *name;
        const char *lines;
    } seeds[] = {
        {"rows", "objB.1\nobjB.7\nobjB.10\n\nobjB 1\nobjB 7\nobjB\n~\nobjB\nobjB 1\n"},
        {"widths", "objB.1.2\nobjB.3\nobjB.2\nobjB.1.4\n\nobjB 1\n~\nobjB\nobjB 1 2\n"},
        {"not-rows", "objB\nobjB.-1\nobjBB.1\nobjB.x\nobjB.04\nobjB/\nobjB.5/\n\nobjB\nobjB 3\nobjB 4\n"},
        {"dotted", "ab.cd.1\nab.2\nab.cd.e.3\nab..2\nab..2.3\n\n~\nab.cd\nab. 1\nab. 2 2\nab\n"},
        {"long",
         "objB.1.2.3.4.5.6\nobjB.1.2.3.4.5\nobjB.1.2.3.4.6\n.5\n\nobjB 1\nobjB 1 2 3 4 5\nobjB 1 2 3 4 5 6\n 4\n"},
        {"wrap", "objB.1000\nobjB.-2147483001\nobjB.268435455\nobjB.2147483647\n\nobjB -2147483000\nobjB 268435454\n"},
        {"changes", "objB.3\nobjB.6\nsub/\n\n~\nobjB\n+objB.4\nobjB 3\n-objB.6\n~\nobjB 4\nsub/objB\n"},
    };
    bool ok = true;
    for (const auto &seed : seeds) ok = fuzzfiles::write(dir + "/" + seed.name, std::string(seed.lines)) && ok;
    return ok ? 0 : 1;
}
