// Writes a starting corpus for the OID and index text target: OIDs in both
// forms and with odd numbers, instance names of every shape, the MIB
// keywords in mixed case, and patterns with the texts they are matched to.
#include <string>

#include "fuzz_files.h"

int main(int argc, char **argv) {
    const std::string dir = fuzzfiles::corpus_dir(argc, argv);
    using namespace std::string_literals;
    const struct {
        const char *name;
        std::string texts;  // separated by zero bytes
    } seeds[] = {
        {"oids", "1.3.6.1.4.1.9047.2.1\0enterprises.9047.2.5\0ENTERPRISES.42.1\0.1.3.6\0enterprises"s},
        {"numbers", "4294967295.2147483648.-1.99999999999999999999\0 1. -2.+3..\0.\0\0001.3.6.1.4.1"s},
        {"indexes", "objB.3.-1\0ab.cd.2\0ab..2\0objB.4..5\0objB.7.x\0objB\0objB.\0.5"s},
        {"long-index", "objB.1.2.3.4.5.6.7.8.9.10.11.12.13.14.15.16.17\0"s + std::string(70, 'x') + ".3"},
        {"keywords", "gauge\0Integer32\0Read-Write\0not-accessible\0MANDATORY\0DisplayString\0TimeTicks\0optional"s},
        {"patterns", "abXYcd\0ab*cd\0abcd\0a?c\0ac\0*\0\0\0AB\0ab"s},
    };
    bool ok = true;
    for (const auto &seed : seeds) ok = fuzzfiles::write(dir + "/" + seed.name, seed.texts) && ok;
    return ok ? 0 : 1;
}
