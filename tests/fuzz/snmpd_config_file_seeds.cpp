// Writes a starting corpus for the snmpd configuration file target: the
// lines of the line handlers' corpus as whole files, with what Net-SNMP's
// reader does to a line before a handler sees it (comments, indentation,
// quoting, type sections, line ends, a line past its buffer).
#include <string>

#include "fuzz_files.h"

namespace {

std::string input(char flags, char home_length, const std::string &file) {
    return std::string{flags, home_length} + file;
}

}  // namespace

int main(int argc, char **argv) {
    const std::string dir = fuzzfiles::corpus_dir(argc, argv);
    const std::string chain =
        "com2sec local localhost public\ngroup grp v2c local\nview all included .1.3.6.1.4.1.9047\n"
        "access grp \"\" any noauth exact all none none\n";
    struct Seed {
        const char *name;
        std::string bytes;
    };
    const Seed seeds[] = {
        {"communities", input(0, 0,
                              "rocommunity public\nrwcommunity private 127.0.0.1\n"
                              "rocommunity far 10.0.0.0/8\nrwcommunity r localhost .1.3.6.1.2.1\n")},
        {"write-preference", input(1, 0, "rocommunity public 127.0.0.1\nrwcommunity private localhost\n")},
        {"vacm", input(1, 0,
                       chain + "group g2 v1 local\nview w included enterprises\n"
                               "access g2 ctx v1 noauth prefix w w none\n")},
        {"traps", input(0, 0, "trapcommunity  traps \ntrapsink h1\ntrapsink h2 c2 999\ntrap2sink h3 c\n")},
        {"reader", input(0, 0,
                         "# a comment\n\n   rocommunity  indented 127.0.0.1  \r\n"
                         "[snmp] rocommunity wrongtype\n[snmpd]\nrwcommunity \"quoted one\" localhost\n"
                         "ucdsnmpd:rocommunity typed\nrocommunity tab\t127.0.0.1\n")},
        {"long-line", input(0, 0, "rocommunity " + std::string(1500, 'c') + " 127.0.0.1\nrocommunity public\n")},
        {"home", input(2, 10, chain)},
        {"home-too-long", input(2, static_cast<char>(200), chain)},
        {"local-conf", input(4, 0, "rwcommunity local 127.0.0.1\n")},
        {"ucd", input(8, 0, "rocommunity ucd\ntrapsink localhost ucd\n")},
    };
    bool ok = true;
    for (const Seed &seed : seeds) ok = fuzzfiles::write(dir + "/" + seed.name, seed.bytes) && ok;
    return ok ? 0 : 1;
}
