// tavpeer's command line: the commands, their arguments and the options, each
// checked before anything runs.
#include "command_line.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>

#include "agent/mailbox_numbers.h"
#include "output.h"
#include "tavcommon.h"

namespace tavpeer {
namespace {

// Reads a whole decimal number within low..high, both included. On failure out keeps its old
// value, so a default the caller put there survives.
bool parse_long(const char *text, long low, long high, long &out) {
    // strtol reports overflow through errno and leaves errno alone on success, so an old error
    // left in it would refuse a good number.
    errno = 0;
    char *end = nullptr;
    long v = std::strtol(text, &end, 10);
    // end == text means no digits at all, as for an empty argument; a character left over means
    // trailing text, so "12x" stops at x and is refused.
    if (errno != 0 || end == text || *end != '\0' || v < low || v > high) return false;
    out = v;
    return true;
}

// Each command and what follows it, for the line that says how to call it.
const std::map<std::string, std::string> kSynopses = {
    {"serve", "serve [--refuse] [--replace] [--queue-bytes BYTES] [--agentx [SOCKET]]"},
    {"ping", "ping PID"},
    {"debug", "debug PID"},
    {"drop", "drop PID"},
    {"stop", "stop PID"},
    {"setstate", "setstate PID VALUE"},
    {"trapstate", "trapstate PID VALUE"},
    {"set", "set PID OBJECT ITEM VALUE"},
    {"dump", "dump [OBJECT]"},
};

// A command line that cannot be run: what was wrong first, then how the
// command (or any command) is called.
void misused(const std::string &command, const std::string &what) {
    // An unknown or empty command finds no synopsis and gets the general "COMMAND ..." line, which
    // is why refusals made before the command is known pass "".
    complain("%s", what.c_str());
    auto synopsis = kSynopses.find(command);
    std::string shown = synopsis != kSynopses.end() ? synopsis->second : "COMMAND ...";
    // Nothing more can be done when standard error takes nothing.
    [[maybe_unused]] bool said =
        write_all(STDERR_FILENO, "usage: tavpeer [--timeout SECONDS] " + shown + "   (tavpeer --help tells more)\n");
}

// Returning nullopt_t lets a caller report and leave in one return statement, whatever its
// optional holds.
std::nullopt_t refused(const std::string &command, const std::string &what) {
    misused(command, what);
    return std::nullopt;
}

// Adds a plain s except for exactly one: "0 arguments", "1 argument", "2 arguments".
std::string count_of(std::size_t n, const char *what) { return std::to_string(n) + " " + what + (n == 1 ? "" : "s"); }

// The serve options; nullopt once a refusal has been said.
std::optional<ServeOptions> serve_options(const std::vector<std::string> &args) {
    ServeOptions options;
    // args[0] is the command itself, so options start at 1. They may come in any order, and a
    // repeated one simply sets its field again.
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "--refuse") {
            options.refuse = true;
        } else if (args[i] == "--replace") {
            options.replace = true;
        } else if (args[i] == "--queue-bytes") {
            long bytes = 0;
            if (i + 1 >= args.size()) {
                misused("serve", "--queue-bytes wants a number of bytes");
                return std::nullopt;
            }
            // The lower bound of 1 keeps the later cast to unsigned long from turning a negative
            // number into a huge limit.
            if (!parse_long(args[i + 1].c_str(), 1, INT32_MAX, bytes)) {
                misused("serve", "--queue-bytes wants a number of bytes from 1 to " + std::to_string(INT32_MAX) +
                                     ", not " + args[i + 1]);
                return std::nullopt;
            }
            options.queue_bytes = static_cast<unsigned long>(bytes);
            // Steps over the number just read, which would otherwise be looked at as an option and
            // refused.
            ++i;
        } else if (args[i] == "--agentx") {
            options.agentx = true;
            // The socket is optional, so the next argument is taken only if it does not begin with
            // two dashes: "--agentx --refuse" leaves the socket empty and still sees --refuse,
            // while "--agentx /tmp/x" consumes both.
            if (i + 1 < args.size() && args[i + 1].rfind("--", 0) != 0) options.agentx_socket = args[++i];
        } else {
            misused("serve", "serve has no option " + args[i]);
            return std::nullopt;
        }
    }
    return options;
}

}  // namespace

bool write_usage() {
    bool written = write_all(STDOUT_FILENO,
                             "usage: tavpeer [--timeout SECONDS] COMMAND ...\n"
                             "  serve [--refuse]             create the queue, accept agents, print their traps\n"
                             "        [--replace]            take over from the peer that serves the queue now\n"
                             "                               (asked to stop; without it, serve refuses to start)\n"
                             "        [--agentx [SOCKET]]    and serve snmpd as an AgentX subagent on SOCKET\n"
                             "                               (default: Net-SNMP's, /var/agentx/master)\n"
                             "        [--queue-bytes BYTES]  the queue's byte limit (default: kernel.msgmnb + 4096);\n"
                             "                               raise it for many agents: a full queue holds up\n"
                             "                               every sender (a trap takes 300 bytes or more, and\n"
                             "                               100 agents sending 10 traps at once fill 16 KiB\n"
                             "                               many times over); above kernel.msgmnb it needs\n"
                             "                               CAP_SYS_RESOURCE\n"
                             "  ping PID | debug PID | drop PID | stop PID\n"
                             "                               send one command to the agent PID, print its reply\n"
                             "  setstate PID VALUE | trapstate PID VALUE\n"
                             "                               VALUE above 0 enables the agent's SETs or traps, 0 or\n"
                             "                               below disables them; prints what the agent did\n"
                             "  set PID OBJECT ITEM VALUE    set an item (ITEM: name or number)\n"
                             "  dump [OBJECT]                decode registry files (default: all of " REGISTRY_DIR
                             ")\n"
                             "OBJECT: a file or directory; a path when it starts with / ./ ../, else a name\n"
                             "under " REGISTRY_DIR
                             "\n"
                             "exit status: 0 ACK, done, or the state asked; 1 NAK, another state or a\n"
                             "malformed file; 2 error; 3 no reply\n");
    // errno still has to be the one from write_all here, so no other call may come between them.
    if (!written) complain("cannot write the usage: %s", std::strerror(errno));
    return written;
}

// Peels off the leading options, checks the command name, then fills the fields that this command
// uses. An empty result means the reason has already been said on the way, so the caller need not
// report it again.
std::optional<Invocation> read_command_line(const std::vector<std::string> &args_given) {
    std::vector<std::string> args = args_given;
    Invocation invocation;
    long timeout = 5;
    // Only a --timeout before the command is seen here; after it, the word counts as one of the
    // command's arguments. When repeated, the last one wins: "--timeout 5 --timeout 10 ping 1234"
    // waits 10 seconds.
    while (!args.empty() && args[0] == "--timeout") {
        if (args.size() < 2) return refused("", "--timeout wants a number of seconds");
        if (!parse_long(args[1].c_str(), 1, 3600, timeout))
            return refused("", "--timeout wants a number of seconds from 1 to 3600, not " + args[1]);
        // Removing the option with its value brings the next word to args[0], where the loop and
        // the command lookup expect it.
        args.erase(args.begin(), args.begin() + 2);
    }
    invocation.timeout_seconds = static_cast<int>(timeout);
    if (args.empty()) return refused("", "no command given");
    // Help returns with only the time-out filled in and kind at its default. This test must
    // precede the one for a leading dash, which would refuse both spellings.
    if (args[0] == "--help" || args[0] == "-h") return invocation;
    const std::string name = args[0];
    if (name.rfind("-", 0) == 0) return refused("", "unknown option " + name);
    auto synopsis = kSynopses.find(name);
    // Every name that passes has an entry in kSynopses. A command added there also needs its own
    // branch below, or it would be handled as dump.
    if (synopsis == kSynopses.end()) return refused("", "unknown command " + name);
    // The arguments after the command that it takes, at least and at most.
    auto arguments = [&](std::size_t low, std::size_t high, const char *what) {
        // Cannot wrap below zero, since an empty args was refused above.
        std::size_t given = args.size() - 1;
        if (given >= low && given <= high) return true;
        misused(name, name + " wants " + what + ", not " + count_of(given, "argument"));
        return false;
    };
    // Reads args[1] unchecked, so call it only after arguments() has confirmed that a PID is
    // there; the || in the callers keeps that order. The number's range is left to
    // is_agent_mailbox.
    auto pid_arg = [&](long &pid) {
        if (parse_long(args[1].c_str(), LONG_MIN, LONG_MAX, pid) && tav::is_agent_mailbox(pid)) return true;
        complain("not an agent process id: %s", args[1].c_str());
        return false;
    };
    if (name == "serve") {
        auto options = serve_options(args);
        if (!options) return std::nullopt;
        invocation.kind = Invocation::Kind::serve;
        invocation.serve = *options;
        return invocation;
    }
    if (name == "ping" || name == "debug" || name == "drop" || name == "stop") {
        if (!arguments(1, 1, "one PID") || !pid_arg(invocation.pid)) return std::nullopt;
        invocation.kind = Invocation::Kind::command;
        invocation.name = name;
        return invocation;
    }
    if (name == "setstate" || name == "trapstate") {
        long value = 0;
        if (!arguments(2, 2, "PID and VALUE") || !pid_arg(invocation.pid)) return std::nullopt;
        // A negative value such as -1 is accepted, since dashes are only checked on the command's
        // own place. The 32-bit bounds make the cast to int below lossless.
        if (!parse_long(args[2].c_str(), INT32_MIN, INT32_MAX, value)) {
            complain("not a 32-bit number: %s", args[2].c_str());
            return std::nullopt;
        }
        invocation.kind = Invocation::Kind::command;
        invocation.name = name;
        invocation.value = static_cast<int>(value);
        return invocation;
    }
    if (name == "set") {
        if (!arguments(4, 4, "PID, OBJECT, ITEM and VALUE") || !pid_arg(invocation.pid)) return std::nullopt;
        invocation.kind = Invocation::Kind::set;
        invocation.object = registry_path(args[2]);
        invocation.item = args[3];
        // The value stays text because its encoding depends on the item's type, known only once
        // set() has loaded the object file.
        invocation.value_text = args[4];
        return invocation;
    }
    // Only dump is left here, the other names having returned above.
    if (!arguments(0, 1, "at most one OBJECT")) return std::nullopt;
    invocation.kind = Invocation::Kind::dump;
    invocation.object = args.size() == 2 ? registry_path(args[1]) : REGISTRY_DIR;
    return invocation;
}

}  // namespace tavpeer
