/* An agent program for the tests. It records what the library hands it, one
 * line per event, in the file named by AGENT_RECORD (default /tmp/agent.record),
 * and behaves as the environment asks:
 *   AGENT_POLL=n          set_poll_time(n) in init_agent
 *   AGENT_INIT_RESULT=n   init_agent returns n
 *   AGENT_DATA_FAIL=1     get_data returns 1
 *   AGENT_DATA_SLEEP_MS=n the first get_data takes n ms
 *   AGENT_SIGHUP=1        installs a SIGHUP handler through sighandler_sighup
 *   AGENT_OBJECTS=1       creates the object testagent/settable (see make_objects)
 *   AGENT_OBJECT_PATH=p   at the path p instead of the registry directory's testagent/settable
 *   AGENT_DELETE=1        cleanup_agent deletes every object, files and all (delete_obj)
 *   AGENT_DIRTY_STACK=1   init_agent and cleanup_agent leave junk on the stack below
 *                         them, where the library's next calls put their buffers */
#include <errno.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tavcommon.h"

static int data_calls;
static volatile sig_atomic_t hups;

static void note(const char *format, ...) {
    const char *path = getenv("AGENT_RECORD");
    FILE *out = fopen(path != NULL ? path : "/tmp/agent.record", "a");
    if (out == NULL) return;
    va_list args;
    va_start(args, format);
    vfprintf(out, format, args);
    va_end(args);
    fclose(out);
}

static int env_int(const char *name, int fallback) {
    const char *value = getenv(name);
    return value != NULL ? atoi(value) : fallback;
}

static void on_hup(int signal_number) {
    (void)signal_number;
    hups++;
}

/* Fills 64 KiB of stack with 0xA5; volatile, so that the stores are kept. */
static __attribute__((noinline)) void dirty_stack(void) {
    volatile unsigned char junk[65536];
    for (size_t i = 0; i < sizeof junk; ++i) junk[i] = 0xA5;
}

/* The handled item: the value's first word says what to answer. */
static int handle_set(int opcode, RegistryObject *object, RegistryItem *item, void *value, uint32_t length) {
    (void)object;
    int32_t word = 0;
    memcpy(&word, value, length < sizeof word ? length : sizeof word);
    note("handler op=%d length=%u word=%d\n", opcode, length, word);
    if (word != -1) memcpy((unsigned char *)item + item->data_offset, &word, sizeof word);
    return word == -1 ? -1 : word;
}

/* Items: 0 counter (4, RD/WR), 1 label (8, WR), 2 readonly (4, RD), 3 disabled
 * (4), 4 handled (4, handler); 24 data bytes, the last 4 a guard of 0xEE. */
static void make_objects(void) {
    const char *path = getenv("AGENT_OBJECT_PATH");
    RegistryObject *object =
        create_obj(&obj_Q, get_id(), path != NULL ? path : REGISTRY_DIR "/testagent/settable", 0, 24, 5);
    if (object == NULL) {
        note("create_obj failed\n");
        return;
    }
    unsigned char *data = object->data;
    init_info(0, &object->items[0], "counter", 4, REG_TYPE_UNSIGNED, REG_ACCESS_RDWR, REG_STATE_ENABLED, data, NULL);
    init_info(1, &object->items[1], "label", 8, REG_TYPE_STRING, REG_ACCESS_WR, REG_STATE_ENABLED, data + 4, NULL);
    init_info(2, &object->items[2], "readonly", 4, REG_TYPE_UNSIGNED, REG_ACCESS_RD, REG_STATE_ENABLED, data + 12,
              NULL);
    init_info(3, &object->items[3], "disabled", 4, REG_TYPE_UNSIGNED, REG_ACCESS_RDWR, REG_STATE_DISABLED, data + 16,
              NULL);
    init_info(4, &object->items[4], "handled", 4, REG_TYPE_SIGNED, REG_ACCESS_RDWR, REG_STATE_ENABLED, data + 16,
              handle_set);
    memset(data + 20, 0xEE, 4);
    note("log_data %d\n", log_data(object));
}

int init_agent(int argc, char **argv) {
    note("init pid=%d argc=%d", (int)getpid(), argc);
    for (int i = 0; i < argc; ++i) note(" [%s]", argv[i]);
    char cwd[256];
    if (getcwd(cwd, sizeof cwd) == NULL) strcpy(cwd, "?");
    note(" agent=%s mibdir=%s mbox=%lld cwd=%s umask=%03o\n", agent, mibconffilename, (long long)agent_mbox, cwd,
         (unsigned)umask(027));
    if (getenv("AGENT_POLL") != NULL) set_poll_time((uint32_t)env_int("AGENT_POLL", 30));
    if (env_int("AGENT_SIGHUP", 0)) sighandler_sighup = on_hup;
    if (env_int("AGENT_OBJECTS", 0)) make_objects();
    if (env_int("AGENT_DIRTY_STACK", 0)) dirty_stack();
    return env_int("AGENT_INIT_RESULT", 0);
}

int get_data(void) {
    ++data_calls;
    note("get_data %d\n", data_calls);
    int sleep_ms = data_calls == 1 ? env_int("AGENT_DATA_SLEEP_MS", 0) : 0;
    struct timespec left = {sleep_ms / 1000, (sleep_ms % 1000) * 1000000L};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
    return env_int("AGENT_DATA_FAIL", 0) ? 1 : 0;
}

void cleanup_agent(void) {
    char pid_file[300];
    snprintf(pid_file, sizeof pid_file, "/var/run/%s.pid", agent);
    note("cleanup pidfile=%d debug=%d hups=%d\n", access(pid_file, F_OK) == 0, debug, (int)hups);
    if (env_int("AGENT_DELETE", 0)) note("delete_obj %d\n", delete_obj(&obj_Q, NULL, 0));
    if (env_int("AGENT_DIRTY_STACK", 0)) dirty_stack();
}

int main(int argc, char **argv) { agent_main(argc, argv); }
