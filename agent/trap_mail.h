// Mailing trap texts to root (internal to the trap functions).
#pragma once

#include <string>

namespace tav {

// Trap texts go to root as "/bin/mail -s 'QX Agent Trap Alert' root".
inline constexpr char kTrapMailer[] = "/bin/mail";
inline constexpr char kTrapMailArguments[] = " -s 'QX Agent Trap Alert' root";

// format_unix_mail, then send_mail with the trap mail command: 0 or -1. A
// mailer that is not there (no mailx installed) is a failed mail, said once
// per process instead of a shell's complaint at every trap.
int mail_trap_text(const std::string &trap_text);

}  // namespace tav
