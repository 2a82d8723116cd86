/* A C99 agent written against the public header: it must compile without a
 * warning and link with the library. Run with arguments it is an agent; run
 * without, it checks a few record sizes and calls and exits 0. */
#include <stdlib.h>
#include <string.h>

#include "tavcommon.h"

static RegistryObject *object;

int init_agent(int argc, char **argv) {
    (void)argc;
    (void)argv;
    object = create_obj(&obj_Q, get_id(), "c_agent/value", 0, 4, 1);
    if (object == NULL) return -1;
    return init_info(0, &object->items[0], "value", 4, REG_TYPE_UNSIGNED, REG_ACCESS_RDWR, REG_STATE_ENABLED,
                     object->data, NULL);
}

int get_data(void) { return log_data(object); }

void cleanup_agent(void) { delete_obj(&obj_Q, NULL, 0); }

int main(int argc, char **argv) {
    char *copy;
    if (argc > 1) agent_main(argc, argv);
    if (init_agent(argc, argv) != 0 || find_obj(&obj_Q, 0, "c_agent/value") != object) return 1;
    cleanup_agent();
    if (obj_Q != NULL) return 1;
    if (sizeof(MailHeader) != 40 || sizeof(RegistryObject) != 264 || sizeof(RegistryItem) != 96) return 1;
    if (sizeof(ObjectBlock) != 256 || sizeof(SmbMemModule) != 873 || sizeof(TrapSink) != 130) return 1;
    copy = newstr("agent");
    if (copy == NULL || strcmp(copy, "agent") != 0) return 1;
    free(copy);
    return match_pattern("abc", "a*") == 0 ? 0 : 1;
}
