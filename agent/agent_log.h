// Internal parts of the agent log shared with the agent frame.
#pragma once

#include <cstdarg>
#include <cstdio>

namespace tav {

// agentlog_fprintf with a va_list: one timestamped, prefixed line.
int agentlog_vfprintf(FILE *stream, const char *format, va_list args);

// Reopens the log file after an outside rotation; run by the poll loop after SIGUSR2.
void sighandler_logrotate();

}  // namespace tav
