// Mailing trap texts to root (internal to the trap functions).
#pragma once

#include <string>

namespace tav {

inline constexpr char kTrapMailCommand[] = "/bin/mail -s 'QX Agent Trap Alert' root";

// format_unix_mail, then send_mail with the trap mail command: 0 or -1.
int mail_trap_text(const std::string &trap_text);

}  // namespace tav
