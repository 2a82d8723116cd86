/* A short tour of the library for a program built against the installed
 * header and pkg-config file: log lines, path and pattern helpers, and a shell
 * command whose output is captured. */
#include <stdio.h>
#include <stdlib.h>

#include <tavcommon.h>

int main(int argc, char **argv) {
    char path[] = "/var/spool/tarvos/brisa/registry/diskagent/volume.2.1";
    char output[128];
    uint32_t length = sizeof output;
    char *copy;

    (void)argc;
    agentlog_init(argv[0]);
    agentlog_fprintf(stderr, "INFO: the log prefix is \"%s\"\n", agentlog_prefix);
    agentlog_fprintf(stderr, "INFO: object name of %s is %s\n", path, path_end(path, 1));
    agentlog_fprintf(stderr, "INFO: \"volume.2.1\" %s the pattern \"volume.*\"\n",
                     match_pattern("volume.2.1", "volume.*") == 0 ? "matches" : "does not match");
    copy = newstr(asciitime());
    agentlog_fprintf(stderr, "INFO: local time is %s\n", copy);
    free(copy);
    if (process_linux_cmd("uname -sr", output, &length) == 0)
        agentlog_fprintf(stderr, "INFO: uname printed %u bytes: %s", (unsigned)length, output);
    agentlog_fprintf(stdout, "this line is dropped unless TAVLOGDEBG is set\n");
    TavLogTestFlag = 1;
    agentlog_fprintf(stdout, "INFO: with the test switch on, standard output lines are kept\n");
    return 0;
}
