// The agent log inside the library: the log call of every subsystem, the
// prefix, and the log file that -l names.
#pragma once

#include <cstdarg>
#include <cstdio>

#include "util/trusted_path.h"

namespace tav {

// One timestamped, prefixed line: to the log file when one is open, else to
// stream; a line for standard output is dropped while TavLogTestFlag is 0.
// The characters written, 0 when dropped, or -1.
__attribute__((format(printf, 2, 0))) int agentlog_vfprintf(FILE *stream, const char *format, va_list args);
__attribute__((format(printf, 2, 3))) int agentlog(FILE *stream, const char *format, ...);

// The same line on standard error, whether a log file is open or not.
__attribute__((format(printf, 1, 0))) int agentlog_vfprintf_stderr(const char *format, va_list args);

// The agent's name for its log lines: empty before agent_main has set it.
const char *agent_name();

// Forms agentlog_prefix, "host program[pid]: ", from the node name up to its
// first dot, the part of program_path after its last '/' (null: none) and
// the process id; false when it cannot be formatted.
bool form_log_prefix(const char *program_path);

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
