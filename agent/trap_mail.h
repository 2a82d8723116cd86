// Mail to the local root user: the trap texts raised while there is no peer.
#pragma once

#include <string>
#include <string_view>

namespace tav {

// Trap texts go to root as "/bin/mail -s 'QX Agent Trap Alert' root".
inline constexpr char kTrapMailer[] = "/bin/mail";
inline constexpr char kTrapMailArguments[] = " -s 'QX Agent Trap Alert' root";

// The body of a mail: the text and a newline.
std::string unix_mail_text(std::string_view text);

// Writes text to a new file under /tmp that only its owner may read, runs
// command with it as standard input (its output read and dropped, its status
// not looked at) and removes the file. False when the file could not be made
// or written (said in the log, PEER3020), or memory ran out.
bool send_mail_text(std::string_view command, std::string_view text);

// The trap text mailed to root with the trap mail command. A mailer that is
// not there (no mailx installed) is a failed mail, said once per process
// instead of a shell's complaint at every trap.
bool mail_trap_text(std::string_view trap_text);

}  // namespace tav
