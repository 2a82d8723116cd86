// Trap mail to the local root user, used while there is no peer.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "agent/agent_log.h"
#include "agent/agent_state.h"
#include "agent/trap_mail.h"
#include "tavcommon.h"
#include "util/descriptor_io.h"
#include "util/guard.h"
#include "util/null_argument.h"
#include "util/process.h"
#include "util/raii.h"
#include "util/shell_word.h"

namespace {

constexpr size_t kMailSlack = 81;           // room format_unix_mail adds to the text
constexpr uint32_t kCommandOutputLen = 80;  // the command's output is read into this and dropped

void log_file_error(const char *what, const char *path) {
    tav::agentlog(stderr, "%s: Can't %s file: %s (PEER3020)\n", "send_mail", what, path);
}

}  // namespace

namespace tav {

int mail_trap_text(const std::string &trap_text) {
    if (access(kTrapMailer, X_OK) != 0) {
        static bool said;
        if (!said) {
            said = true;
            tav::agentlog(stderr,
                          "%s: WARNING: cannot run %s: %s; traps raised without a peer are not mailed to root\n",
                          agent_name(), kTrapMailer, strerror(errno));
        }
        return -1;
    }
    const std::string command = std::string(kTrapMailer) + kTrapMailArguments;
    char *mail = format_unix_mail(trap_text.c_str());
    if (mail == nullptr) return -1;
    int result = send_mail(command.c_str(), mail);
    std::free(mail);
    return result;
}

}  // namespace tav

extern "C" char *format_unix_mail(const char *text) noexcept {
    if (text == nullptr) text = "";
    size_t length = std::strlen(text);
    size_t room = length + kMailSlack;
    char *mail = static_cast<char *>(std::malloc(room));
    if (mail == nullptr) return nullptr;
    std::snprintf(mail, room, "%s\n", text);
    return mail;
}

extern "C" int send_mail(const char *command, const char *text) noexcept {
    if (tav::null_argument(command)) return -1;
    if (text == nullptr) text = "";
    // mkostemp creates the file with O_EXCL and mode 0600: an existing file or
    // link is never opened, and nobody but the owner can read the trap text.
    char path[] = "/tmp/mail.XXXXXX";
    tav::UniqueFd file(mkostemp(path, O_CLOEXEC));
    if (!file) {
        log_file_error("open", path);
        return -1;
    }
    if (!tav::write_fully(file.get(), text, std::strlen(text))) {
        file.reset();
        log_file_error("write", path);
        return -1;
    }
    file.reset();

    int result = tav::guarded(-1, [&] {
        std::string line = std::string(command) + " < " + tav::shell_word(path);
        char output[kCommandOutputLen];
        uint32_t length = sizeof output;
        tav::run_command(line.c_str(), output, length);  // output and status are not looked at
        return 0;
    });
    unlink(path);
    return result;
}
