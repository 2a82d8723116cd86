/* An agent for the trap tests. Command line (after the library's options):
 *   trap_test_agent MODE RESULTS
 * It polls every second and appends "id result" to RESULTS for every trap it raises.
 *   pending  first poll only, peer absent: traps that are mailed and kept, a
 *            compound trap that is only mailed, disabled traps, then traps whose
 *            mail fails (/tmp made read-only for this process); then "done".
 *   state    one simple trap per poll (ids 201, 202, ...).
 *   storm    three traps per poll (ids 1, 2, 3, ...): simple, full, and a
 *            compound trap while there is a peer, else one more simple trap
 *            (without a peer a compound trap is mailed, not kept).
 *   burst    polls only when sent SIGALRM (the period is an hour), ten simple
 *            traps per poll (ids 301, 302, ...).
 */
#define _GNU_SOURCE
#include <fcntl.h>
#include <sched.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mount.h>
#include <unistd.h>

#include "tavcommon.h"

static const char *mode = "";
static const char *results = "/var/tmp/trap-results";
static int polls;
static int next_id = 1;
static RegistryObject disk, fan;
static uint32_t numbers[] = {11, 12, 13};

static void record(const char *line) {
    int fd = open(results, O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (fd < 0) return;
    ssize_t ignored = write(fd, line, strlen(line));
    (void)ignored;
    close(fd);
}

static void raise_trap(int id, int result) {
    char line[64];
    snprintf(line, sizeof line, "%d %d\n", id, result);
    record(line);
}

static void make_object(RegistryObject *object, const char *name, int32_t index) {
    memset(object, 0, sizeof *object);
    snprintf(object->name, sizeof object->name, "%s", name);
    object->index[0] = index;
    object->index_count = 1;
}

static void pending_poll(void) {
    TrapRef entries[] = {{&disk, numbers, 2}, {&fan, numbers + 2, 1}};
    raise_trap(101, send_trap(NULL, NULL, 0, "first", 101));
    raise_trap(102, send_trap(&disk, numbers, 3, "second", 102));
    raise_trap(103, send_compound_trap(entries, 2, "third", 103));
    cfg_trap_state(-1);
    raise_trap(104, send_trap(NULL, NULL, 0, "disabled", 104));
    raise_trap(105, send_compound_trap(entries, 2, "disabled", 105));
    cfg_trap_state(0);
    /* From here the mail file cannot be created. */
    if (unshare(CLONE_NEWNS) != 0 || mount("tmpfs", "/tmp", "tmpfs", MS_RDONLY, "size=16k") != 0) {
        record("mount failed\n");
        return;
    }
    raise_trap(106, send_compound_trap(entries, 2, "sixth", 106));
    raise_trap(107, send_trap(NULL, NULL, 0, "seventh", 107));
    record("done\n");
}

static void storm_poll(void) {
    char text[32];
    TrapRef entries[] = {{&disk, numbers, 2}, {&fan, numbers + 2, 1}};
    int id = next_id;
    next_id += 3;
    snprintf(text, sizeof text, "storm %d", id);
    raise_trap(id, send_trap(NULL, NULL, 0, text, id));
    raise_trap(id + 1, send_trap(&disk, numbers, 3, text, id + 1));
    if (peer_mbox >= 0)
        raise_trap(id + 2, send_compound_trap(entries, 2, text, id + 2));
    else
        raise_trap(id + 2, send_trap(&fan, NULL, 1, text, id + 2));
}

int init_agent(int argc, char **argv) {
    if (argc < 3) return -1;
    mode = argv[1];
    results = argv[2];
    make_object(&disk, "trapagent/disk.1", 1);
    make_object(&fan, "trapagent/fan.2", 2);
    set_poll_time(strcmp(mode, "burst") == 0 ? 3600 : 1);
    firstpoll = strcmp(mode, "pending") != 0;
    return 0;
}

int get_data(void) {
    ++polls;
    if (strcmp(mode, "pending") == 0) {
        if (polls == 1) pending_poll();
    } else if (strcmp(mode, "state") == 0) {
        char text[32];
        snprintf(text, sizeof text, "state %d", 200 + polls);
        raise_trap(200 + polls, send_trap(NULL, NULL, 0, text, 200 + polls));
    } else if (strcmp(mode, "storm") == 0) {
        storm_poll();
    } else if (strcmp(mode, "burst") == 0) {
        for (int i = 0; i < 10; ++i, ++next_id)
            raise_trap(300 + next_id, send_trap(NULL, NULL, 0, "burst", 300 + next_id));
    }
    return 0;
}

void cleanup_agent(void) {}

int main(int argc, char **argv) { agent_main(argc, argv); }
