/* An agent that links Net-SNMP itself, as agents may: it uses Net-SNMP's own
 * calls beside the library's, which then uses the same Net-SNMP. */
#include <stdlib.h>

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include "tavcommon.h"

int init_agent(int argc, char **argv) {
    (void)argc;
    (void)argv;
    init_snmp("ownnetsnmp");
    int32_t rw = 0;
    free(find_community_string(&rw));
    return 0;
}

int get_data(void) { return 0; }

void cleanup_agent(void) { snmp_shutdown("ownnetsnmp"); }

int main(int argc, char **argv) { agent_main(argc, argv); }
