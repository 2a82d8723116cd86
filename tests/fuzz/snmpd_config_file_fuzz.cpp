// Feeds arbitrary snmpd configuration files through the library's whole
// reading: the search path (SNMPCONFPATH, or built from HOME when it is
// unset), Net-SNMP's own reader with its line splitting, comments, quoting
// and type sections, the line handlers and the decision. Then asks
// find_community_string and find_trap_community for what they hand back.
//
// Input: a flags byte (bit 0 a read-write preference; bit 1 the search path
// from HOME, whose length the second byte adds to, up to 199; bits 2-3 the file's name:
// snmpd.conf, snmpd.local.conf or ucdsnmpd.conf), the second byte, then the
// file.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include "fuzz_files.h"
#include "snmpd_decision.h"

namespace {

constexpr const char *kFileNames[] = {"snmpd.conf", "snmpd.local.conf", "ucdsnmpd.conf", "snmpd.conf"};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    tav::set_host_lookup(snmpdfuzz::lookup_host);
    fuzzfiles::quiet_agent_log();
    // Net-SNMP's complaints about unknown lines go nowhere (with no handler
    // at all it would write them to stderr).
    snmp_disable_log();
    netsnmp_register_loghandler(NETSNMP_LOGHANDLER_NONE, LOG_EMERG);
    const std::string &dir = fuzzfiles::scratch_dir();
    setenv("SNMP_PERSISTENT_DIR", dir.c_str(), 1);
    unsetenv("SNMP_PERSISTENT_FILE");
    mkdir((dir + "/conf").c_str(), 0700);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2) return -1;
    const uint8_t flags = data[0];
    const std::string &scratch = fuzzfiles::scratch_dir();
    std::string dir = scratch + "/conf";
    if (flags & 2) {
        // HOME of the chosen length; the reader looks in HOME/.snmp (among
        // the system's directories) while HOME is short enough to be used.
        std::string home = scratch + "/h" + std::string(data[1] % 200u, 'h');
        mkdir(home.c_str(), 0700);
        dir = home + "/.snmp";
        mkdir(dir.c_str(), 0700);
        unsetenv("SNMPCONFPATH");
        setenv("HOME", home.c_str(), 1);
    } else {
        setenv("SNMPCONFPATH", dir.c_str(), 1);
    }
    const std::string file = dir + "/" + kFileNames[(flags >> 2) & 3];
    if (!fuzzfiles::write(file, data + 2, size - 2)) abort();

    const int32_t rw = flags & 1;
    if (!tav::read_configuration(rw)) abort();
    unlink(file.c_str());
    snmpdfuzz::check_decision(rw);
    return 0;
}
