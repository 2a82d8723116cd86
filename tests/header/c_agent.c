/* A C99 agent written against the public header: it must compile without a
 * warning and link with the library. Run without arguments it checks a few
 * record sizes and utilities and exits 0. */
#include <stdlib.h>
#include <string.h>

#include "tavcommon.h"

static char *name;

int init_agent(int argc, char **argv) {
    name = newstr(argc > 0 ? argv[0] : "agent");
    return name == NULL ? -1 : 0;
}

int get_data(void) { return agentlog_fprintf(stderr, "INFO: %s polled\n", name) < 0 ? -1 : 0; }

void cleanup_agent(void) { free(name); }

int main(int argc, char **argv) {
    char *copy;
    if (init_agent(argc, argv) != 0 || get_data() != 0) return 1;
    cleanup_agent();
    if (sizeof(MailHeader) != 40 || sizeof(RegistryObject) != 264 || sizeof(RegistryItem) != 96) return 1;
    if (sizeof(ObjectBlock) != 256 || sizeof(SmbMemModule) != 873 || sizeof(TrapSink) != 130) return 1;
    copy = newstr("agent");
    if (copy == NULL || strcmp(copy, "agent") != 0) return 1;
    free(copy);
    return match_pattern("abc", "a*") == 0 ? 0 : 1;
}
