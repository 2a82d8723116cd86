// The C interface of the agent runtime: the exported variables of the agent
// frame and its log, and the functions, each checking its arguments,
// converting them and handing them to the functions of agent/.
#include <cstdarg>
#include <cstdint>
#include <cstdio>

#include "agent/agent_log.h"
#include "tavcommon.h"

extern "C" {

char agentlog_prefix[100];
char tavlogfile[128];
FILE *tavlogfp;
int32_t TavLogTestFlag;

int agentlog_init(const char *program_path) noexcept { return tav::form_log_prefix(program_path) ? 0 : -1; }

int agentlog_fprintf(FILE *stream, const char *format, ...) noexcept {
    va_list args;
    va_start(args, format);
    int n = tav::agentlog_vfprintf(stream, format, args);
    va_end(args);
    return n;
}

int agentlog_fprintf_webd(const char *format, ...) noexcept {
    va_list args;
    va_start(args, format);
    int n = tav::agentlog_vfprintf_stderr(format, args);
    va_end(args);
    return n;
}

}  // extern "C"
