// The agent log: one timestamped line per message, to the log file when one is
// open, otherwise to the stream the caller names.
#include "agent/agent_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <string_view>

#include "tavcommon.h"
#include "util/null_argument.h"
#include "util/own_file.h"
#include "util/trusted_path.h"

namespace tav {
namespace {

constexpr mode_t kNewLogMode = 0640;

// A decimal number that fills text exactly.
bool parse_decimal(std::string_view text, unsigned long long &value) {
    if (text.empty() || text.size() > 20) return false;
    value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        unsigned long long digit = static_cast<unsigned long long>(c - '0');
        if (value > (~0ULL - digit) / 10) return false;
        value = value * 10 + digit;
    }
    return true;
}

// Under systemd the journal may take a service's standard streams; it stamps
// and names every line itself. It then sets JOURNAL_STREAM to the device and
// inode of the stream it took, "DEV:INO" in decimal; the stream is the
// journal only while its descriptor still shows these.
bool is_journal(FILE *target) {
    const char *value = getenv("JOURNAL_STREAM");
    if (value == nullptr) return false;
    std::string_view text = value;
    size_t colon = text.find(':');
    unsigned long long device, inode;
    if (colon == std::string_view::npos || !parse_decimal(text.substr(0, colon), device) ||
        !parse_decimal(text.substr(colon + 1), inode))
        return false;
    int fd = fileno(target);
    struct stat status;
    if (fd < 0 || fstat(fd, &status) != 0) return false;
    return status.st_dev == device && status.st_ino == inode;
}

// Formats the whole line first so that it reaches the stream in one write,
// even on an unbuffered stream shared with other processes. The journal gets
// the message alone.
__attribute__((format(printf, 2, 0))) int write_line(FILE *target, const char *format, va_list args) {
    if (null_argument(format)) return -1;
    char small[1024];
    int head = 0;
    if (target == tavlogfp || !is_journal(target)) {
        char stamp[32];
        time_t now = time(nullptr);
        struct tm local;
        if (localtime_r(&now, &local) == nullptr || strftime(stamp, sizeof stamp, "%b %d %H:%M:%S", &local) == 0)
            stamp[0] = '\0';
        head = snprintf(small, sizeof small, "%s %s", stamp, agentlog_prefix);
        if (head < 0) return -1;
    }
    va_list copy;
    va_copy(copy, args);
    int body = vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (body < 0) return -1;

    size_t total = static_cast<size_t>(head) + static_cast<size_t>(body);
    char *line = small;
    if (total + 1 > sizeof small) {
        line = static_cast<char *>(malloc(total + 1));
        if (line == nullptr) return -1;
        memcpy(line, small, static_cast<size_t>(head));
    }
    vsnprintf(line + head, static_cast<size_t>(body) + 1, format, args);
    size_t written = fwrite(line, 1, total, target);
    if (line != small) free(line);
    if (written != total) return -1;
    if (fflush(target) != 0) return -1;
    return static_cast<int>(total);
}

}  // namespace

int agentlog_vfprintf(FILE *stream, const char *format, va_list args) {
    // Tested before the target is chosen, so an open log file does not bring these messages back;
    // 0 reports nothing written, not a failure.
    if (stream == stdout && TavLogTestFlag == 0) return 0;
    FILE *target = tavlogfp != nullptr ? tavlogfp : stream;
    if (target == nullptr) return -1;
    return write_line(target, format, args);
}

int agentlog(FILE *stream, const char *format, ...) {
    va_list args;
    va_start(args, format);
    int n = agentlog_vfprintf(stream, format, args);
    va_end(args);
    return n;
}

FILE *open_log_file(const char *name, PathRefusal &why) {
    std::optional<TrustedParent> parent = open_trusted_parent(name, why);
    if (!parent) return nullptr;
    std::optional<OwnFile> file =
        open_own_file_at(parent->dir.get(), parent->name.c_str(), O_WRONLY | O_APPEND | O_CREAT, kNewLogMode);
    FILE *stream = file ? fdopen(file->fd.get(), "a") : nullptr;
    if (stream == nullptr) {
        why.error = errno;
        try {
            why.reason = own_file_refusal(parent->dir.get(), parent->name.c_str(), why.error);
        } catch (const std::bad_alloc &) {
            why.reason.clear();  // errno's text then
        }
        errno = why.error;
        return nullptr;
    }
    file->fd.release();
    return stream;
}

void reopen_log_file() {
    if (tavlogfile[0] == '\0') return;  // no log file was named
    if (tavlogfp != nullptr) fclose(tavlogfp);
    PathRefusal why;
    tavlogfp = open_log_file(tavlogfile, why);
    if (tavlogfp != nullptr) {
        agentlog(stderr, "INFO: Re-initialized the logfile after log rotation\n");
    } else {
        agentlog(stderr, "Error: Failed to reopen %s after log rotation: %s; trying again at the next SIGUSR2\n",
                 tavlogfile, why.text());
    }
}

bool form_log_prefix(const char *program_path) {
    struct utsname names;
    std::string_view host;
    if (uname(&names) == 0) {
        host = names.nodename;
        host = host.substr(0, host.find('.'));
    }
    std::string_view program = program_path != nullptr ? program_path : "";
    if (size_t slash = program.rfind('/'); slash != std::string_view::npos) program.remove_prefix(slash + 1);

    int n = snprintf(agentlog_prefix, sizeof agentlog_prefix, "%.*s %.*s[%d]: ", static_cast<int>(host.size()),
                     host.data(), static_cast<int>(program.size()), program.data(), static_cast<int>(getpid()));
    return n >= 0;
}

const char *agent_name() { return agent != nullptr ? agent : ""; }

int agentlog_vfprintf_stderr(const char *format, va_list args) { return write_line(stderr, format, args); }

}  // namespace tav
