// Internal parts of the agent log shared with the agent frame.
#pragma once

#include <cstdarg>
#include <cstdio>

namespace tav {

// agentlog_fprintf with a va_list: one timestamped, prefixed line.
__attribute__((format(printf, 2, 0))) int agentlog_vfprintf(FILE *stream, const char *format, va_list args);

// Opens the log file for appending, as root may: a planted link, a pipe, a
// file of another user or one with a second link is refused (null, errno
// set); a new file gets mode 0640.
FILE *open_log_file(const char *name);

// Reopens the log file after an outside rotation; run by the poll loop after SIGUSR2.
void reopen_log_file();

}  // namespace tav
