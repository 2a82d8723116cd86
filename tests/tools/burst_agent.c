/* An agent for the peer restart test and the trap burst benchmark:
 *   burst_agent [library options] RESULTS COUNT
 * It polls only when sent SIGALRM (the poll period is an hour), and every poll
 * raises a burst of COUNT traps without object, numbered on from 1 over all
 * its bursts: trap id n, text "burst n". Once the burst is raised it appends
 * one line "n result" per trap to the file RESULTS/<pid>, in a single write.
 * firstpoll stays set, so a trap kept while there is no peer is not mailed. */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <tavcommon.h>

enum { MAX_BURST = 1000 };

static char results[4096];
static int count;
static int next_id = 1;

int init_agent(int argc, char **argv) {
    if (argc < 3) return -1;
    snprintf(results, sizeof results, "%s/%d", argv[1], (int)getpid());
    count = atoi(argv[2]);
    if (count < 1 || count > MAX_BURST) return -1;
    set_poll_time(3600);
    firstpoll = 1;
    return 0;
}

int get_data(void) {
    static char lines[MAX_BURST * 24];
    size_t used = 0;
    int i, fd;
    for (i = 0; i < count; i++, next_id++) {
        char text[32];
        int result;
        snprintf(text, sizeof text, "burst %d", next_id);
        result = send_trap(NULL, NULL, 0, text, next_id);
        used += (size_t)snprintf(lines + used, sizeof lines - used, "%d %d\n", next_id, result);
    }
    fd = open(results, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return -1;
    if (write(fd, lines, used) != (ssize_t)used) used = 0;
    close(fd);
    return used == 0 ? -1 : 0;
}

void cleanup_agent(void) {}

int main(int argc, char **argv) { agent_main(argc, argv); }
