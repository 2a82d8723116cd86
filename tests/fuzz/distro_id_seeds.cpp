// Writes a starting corpus for the distro-id.sh output target: an output as
// the command prints it, and one with the odd lines the reader must take.
#include <cstdio>
#include <string>

#include "fuzz_files.h"

int main(int argc, char **argv) {
    const std::string dir = fuzzfiles::corpus_dir(argc, argv);
    bool ok = fuzzfiles::write(dir + "/typical",
                               "vendor: ACME\nname: Foo Linux\nflavor: server\nversion: 9.2\n"
                               "description: Foo Linux 9.2 server\n");
    ok = fuzzfiles::write(dir + "/odd",
                          "name:  two spaces\nnocolon\n:\nversion:1.2: extra\ndescription:\n"
                          "vendor: last line without newline") &&
         ok;
    ok = fuzzfiles::write(dir + "/many",
                          "a: 1\nb: 2\nc: 3\nd: 4\ne: 5\nf: 6\ng: 7\nh: 8\ni: 9\nj: 10\n"
                          "vendor: eleventh\n") &&
         ok;
    return ok ? 0 : 1;
}
