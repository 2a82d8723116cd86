// Internal parts of the agent log shared with the agent frame, and the log
// call of every subsystem.
#pragma once

#include <cstdarg>
#include <cstdio>

#include "util/trusted_path.h"

namespace tav {

// agentlog_fprintf with a va_list: one timestamped, prefixed line.
__attribute__((format(printf, 2, 0))) int agentlog_vfprintf(FILE *stream, const char *format, va_list args);

// agentlog_fprintf for the library's own messages, which never go through the
// exported name.
__attribute__((format(printf, 2, 3))) int agentlog(FILE *stream, const char *format, ...);

// Opens the log file for appending, as root may: through directories that
// nobody but root and the agent's user can change (trusted_path.h); a planted
// link, a pipe, a file of another user or one with a second link is refused
// (null, errno set, why says what was refused); a new file gets mode 0640.
FILE *open_log_file(const char *name, PathRefusal &why);

// Opens the log file named with -l again after an outside rotation, whether
// the last open succeeded or not, and says on standard error why it failed;
// run by the poll loop after SIGUSR2.
void reopen_log_file();

}  // namespace tav
