// What the AgentX benchmarks share: the programs they start (snmpd, the
// subagents), quiet, and their manager's session to snmpd on the loopback.
#pragma once

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

namespace bench {

// Starts argv[0] from PATH with its output thrown away and no MIB files to
// load; its process id.
inline pid_t spawn_quietly(const std::vector<std::string> &argv) {
    pid_t pid = fork();
    if (pid == 0) {
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        setenv("MIBS", "", 1);
        std::vector<char *> args;
        for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    return pid;
}

// An SNMPv2c session with community (a literal) to address, without
// retries; null when it cannot be opened.
inline netsnmp_session *open_manager_session(const char *address, long timeout_us, const char *community = "public") {
    netsnmp_session session;
    snmp_sess_init(&session);
    session.version = SNMP_VERSION_2c;
    session.peername = const_cast<char *>(address);
    session.community = reinterpret_cast<u_char *>(const_cast<char *>(community));
    session.community_len = std::strlen(community);
    session.timeout = timeout_us;
    session.retries = 0;
    return snmp_open(&session);
}

}  // namespace bench
