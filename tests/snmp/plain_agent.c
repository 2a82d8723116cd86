/* An agent that links the library alone. With PLAIN_AGENT_SNMP=1 its
 * init_agent reads snmpd's configuration; otherwise it never calls an SNMP
 * function. */
#include <stdlib.h>

#include "tavcommon.h"

int init_agent(int argc, char **argv) {
    (void)argc;
    (void)argv;
    const char *snmp = getenv("PLAIN_AGENT_SNMP");
    if (snmp != NULL && atoi(snmp) != 0) {
        int32_t rw = 0;
        free(find_community_string(&rw));
    }
    return 0;
}

int get_data(void) { return 0; }

void cleanup_agent(void) {}

int main(int argc, char **argv) { agent_main(argc, argv); }
