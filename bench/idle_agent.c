/* The agent measured by idle_agent_bench: callbacks that do nothing, and the
 * poll period from IDLE_POLL (seconds, default 5). */
#include <stdlib.h>

#include "tavcommon.h"

int init_agent(int argc, char **argv) {
    (void)argc;
    (void)argv;
    const char *poll = getenv("IDLE_POLL");
    set_poll_time(poll != NULL ? (uint32_t)atoi(poll) : 5);
    return 0;
}

int get_data(void) { return 0; }

void cleanup_agent(void) {}

int main(int argc, char **argv) { agent_main(argc, argv); }
