#include "agent/trap_mail.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "agent/agent_log.h"
#include "util/descriptor_io.h"
#include "util/guard.h"
#include "util/process.h"
#include "util/raii.h"
#include "util/shell_word.h"

namespace tav {
namespace {

constexpr uint32_t kCommandOutputLen = 80;  // the command's output is read into this and dropped

void log_file_error(const char *what, const char *path) {
    agentlog(stderr, "%s: Can't %s file: %s (PEER3020)\n", "send_mail", what, path);
}

}  // namespace

std::string unix_mail_text(std::string_view text) {
    std::string mail;
    mail.reserve(text.size() + 1);
    mail += text;
    mail += '\n';
    return mail;
}

bool send_mail_text(std::string_view command, std::string_view text) {
    // mkostemp creates the file with O_EXCL and mode 0600: an existing file or
    // link is never opened, and nobody but the owner can read the trap text.
    char path[] = "/tmp/mail.XXXXXX";
    UniqueFd file(mkostemp(path, O_CLOEXEC));
    if (!file) {
        log_file_error("open", path);
        return false;
    }
    if (!write_fully(file.get(), text.data(), text.size())) {
        file.reset();
        log_file_error("write", path);
        return false;
    }
    file.reset();

    bool ran = guarded(false, [&] {
        std::string line = std::string(command) + " < " + shell_word(path);
        char output[kCommandOutputLen];
        uint32_t length = sizeof output;
        run_command(line.c_str(), output, length);  // output and status are not looked at
        return true;
    });
    unlink(path);
    return ran;
}

bool mail_trap_text(std::string_view trap_text) {
    if (access(kTrapMailer, X_OK) != 0) {
        static bool said;
        if (!said) {
            said = true;
            agentlog(stderr, "%s: WARNING: cannot run %s: %s; traps raised without a peer are not mailed to root\n",
                     agent_name(), kTrapMailer, strerror(errno));
        }
        return false;
    }
    const std::string command = std::string(kTrapMailer) + kTrapMailArguments;
    return send_mail_text(command, unix_mail_text(trap_text));
}

}  // namespace tav
