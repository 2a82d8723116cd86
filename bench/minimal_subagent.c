/* The smallest AgentX subagent Net-SNMP's agent library makes, for the AgentX
 * benchmarks to set tavpeer beside: one scalar, enterprises.9047.1001.1.0 = 42,
 * and optionally a table of ROWS rows, enterprises.9047.1001.2.1.1.<n> = n for
 * n = 1 ... ROWS, answered by a handler that computes each instance.
 *   minimal_subagent SOCKET [ROWS]
 * It runs Net-SNMP's own loop (agent_check_and_process) until SIGTERM. */
#include <signal.h>
#include <stdlib.h>
#include <string.h>

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
#include <net-snmp/agent/net-snmp-agent-includes.h>

static const oid scalar_oid[] = {1, 3, 6, 1, 4, 1, 9047, 1001, 1, 0};
static const oid column_oid[] = {1, 3, 6, 1, 4, 1, 9047, 1001, 2, 1, 1};
static long scalar_value = 42;
static long rows;
/* Set in the signal handler and read by the main loop, hence volatile sig_atomic_t: the loop must
   reread it on each pass. */
static volatile sig_atomic_t stop;

static void on_stop(int signal_number) {
    (void)signal_number;
    stop = 1;
}

/* The row an instance OID names exactly, or 0. */
static long row_of(const oid *name, size_t length) {
    const size_t base = OID_LENGTH(column_oid);
    /* An exact instance is the column plus one index, 12 sub-identifiers; a shorter or longer name
       matches no row. */
    if (length != base + 1 || snmp_oid_compare(name, base, column_oid, base) != 0) return 0;
    /* With 10 rows, index 7 gives 7, while 0 and 11 give 0, which callers take as no row. */
    return name[base] >= 1 && (long)name[base] <= rows ? (long)name[base] : 0;
}

/* The first row whose instance comes after name, or 0. */
static long row_after(const oid *name, size_t length) {
    const size_t base = OID_LENGTH(column_oid);
    /* Compares only the part both have, so a name shorter than the column, such as the table's own
       OID, compares equal or by its first difference. */
    int order = snmp_oid_compare(name, length < base ? length : base, column_oid, base);
    if (order > 0) return 0;
    /* A name before the column, or equal to it or to a prefix of it, is followed by row 1. */
    if (order < 0 || length == base) return rows >= 1 ? 1 : 0;
    /* Sub-identifiers past the index need no look: 3.5 sorts after 3 and before 4, so row 4
       follows either way. */
    if (name[base] >= (oid)rows) return 0;
    return (long)name[base] + 1;
}

static int handle_table(netsnmp_mib_handler *handler, netsnmp_handler_registration *registration,
                        netsnmp_agent_request_info *reqinfo, netsnmp_request_info *requests) {
    netsnmp_request_info *request;
    (void)handler;
    (void)registration;
    /* One call may carry several variables as a linked list, and each is answered on its own. */
    for (request = requests; request != NULL; request = request->next) {
        netsnmp_variable_list *vb = request->requestvb;
        long row = 0;
        if (reqinfo->mode == MODE_GET) {
            row = row_of(vb->name, vb->name_length);
            if (row == 0) {
                netsnmp_set_request_error(reqinfo, request, SNMP_NOSUCHINSTANCE);
                continue;
            }
        } else if (reqinfo->mode == MODE_GETNEXT) {
            oid next[OID_LENGTH(column_oid) + 1];
            row = row_after(vb->name, vb->name_length);
            /* Leaving the variable unanswered lets the agent go on to the next registered subtree. */
            if (row == 0) continue;
            memcpy(next, column_oid, sizeof column_oid);
            next[OID_LENGTH(column_oid)] = (oid)row;
            /* GETNEXT must return the name of the instance found, not the one asked for. */
            snmp_set_var_objid(vb, next, OID_LENGTH(next));
        } else {
            continue;
        }
        snmp_set_var_typed_value(vb, ASN_INTEGER, &row, sizeof row);
    }
    return SNMP_ERR_NOERROR;
}

int main(int argc, char **argv) {
    if (argc < 2) return 2;
    rows = argc > 2 ? atol(argv[2]) : 0;
    /* The role and socket must be set before init_agent, which acts on them. */
    netsnmp_ds_set_boolean(NETSNMP_DS_APPLICATION_ID, NETSNMP_DS_AGENT_ROLE, 1);
    netsnmp_ds_set_string(NETSNMP_DS_APPLICATION_ID, NETSNMP_DS_AGENT_X_SOCKET, argv[1]);
    if (init_agent("minimal_subagent") != 0) return 1;
    netsnmp_register_long_instance("minimal_scalar", scalar_oid, OID_LENGTH(scalar_oid), &scalar_value, NULL);
    if (rows > 0) {
        /* Registered at the table, above the column, so row_after also meets names that precede
           the column. */
        const oid table_oid[] = {1, 3, 6, 1, 4, 1, 9047, 1001, 2};
        netsnmp_register_handler(
            netsnmp_handler_registration_create("minimal_table", netsnmp_create_handler("minimal_table", handle_table),
                                                table_oid, OID_LENGTH(table_oid), HANDLER_CAN_RONLY));
    }
    init_snmp("minimal_subagent");
    signal(SIGTERM, on_stop);
    signal(SIGINT, on_stop);
    while (!stop) agent_check_and_process(1);
    snmp_shutdown("minimal_subagent");
    return 0;
}
