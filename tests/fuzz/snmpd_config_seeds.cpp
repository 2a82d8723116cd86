// Writes a starting corpus for the snmpd configuration target: community
// lines, the VACM chain of a read and of a write grant, and trap sinks.
#include <cstdio>
#include <string>

#include "fuzz_files.h"

// Every seed is written even after an earlier one fails, because each later write stands to the
// left of its "&& ok". The exit status is 0 only when all of them succeeded.
int main(int argc, char **argv) {
    const std::string dir = fuzzfiles::corpus_dir(argc, argv);
    // The lines hang together by name: com2sec yields the security name local, group puts it into
    // grp for v2c, and view defines all. No access line is included, so each seed that uses the
    // chain appends its own.
    const std::string chain =
        "com2sec local localhost public\ngroup grp v2c local\n"
        "view all included .1.3.6.1.4.1.9047\n";
    bool ok = fuzzfiles::write(dir + "/communities",
                               "rocommunity public\nrwcommunity private 127.0.0.1\n"
                               "rocommunity far 10.0.0.0/8\nrwcommunity r localhost .1.3.6.1.2.1\n");
    ok = fuzzfiles::write(dir + "/vacm-read", chain + "access grp \"\" any noauth exact all none none\n") && ok;
    ok = fuzzfiles::write(dir + "/vacm-write", chain +
                                                   "group g2 v1 local\nview w included enterprises\n"
                                                   "access g2 ctx v1 noauth prefix w w none\n"
                                                   "access grp ctx any noauth exact all all none\n") &&
         ok;
    // Doubled blanks, a tab, a repeated host, a port of -1 and a surplus word vary the field
    // splitting. The fuzz target has no route for trap2sink, so its 9 letters pick handler 9 % 7 =
    // 2, parse_group.
    ok = fuzzfiles::write(dir + "/traps",
                          "trapcommunity  traps \ntrapsink h1\ntrapsink h2 c2 999\ntrapsink h1\tc3 -1 more\n"
                          "trap2sink h3 c\n") &&
         ok;
    // rouser and sysLocation have no route either: lengths 6 and 11 send them to handlers 6 and 11
    // % 7 = 4, parse_trap_hosts and parse_access.
    ok = fuzzfiles::write(dir + "/mixed", "rouser someone\nsysLocation here\n" + chain +
                                              "access grp c any noauth exact all none none\ntrapsink h\n") &&
         ok;
    ok = fuzzfiles::write(dir + "/first-match",
                          "com2sec -Cn ctx s0 127.0.0.0/8 public\ncom2sec s1 default public\n"
                          "group g v1 s1\ngroup g V2C s1\nview sys included .1.3.6.1.2.1.1\n"
                          "access g '' any noAuthNoPriv prefix sys none none\n"
                          "access g \"\" v1 noauth exact all all none\n"
                          "rocommunity public 10.0.0.0/255.0.0.0 -V sys ctx\nrocommunity public localhost\n"
                          "authcommunity log,read,write tav 127.0.0.1/32 .1.3.6.1.4.1\n"
                          "authcommunity notify,Read other\n") &&
         ok;
    return ok ? 0 : 1;
}
