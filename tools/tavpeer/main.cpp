// tavpeer: a peer daemon and command client for developing and testing
// agents; see usage() for the commands.
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "commands.h"
#include "output.h"
#include "tavcommon.h"

namespace {

// The usage on fd; false when it could not be written.
bool usage(int fd = STDERR_FILENO) {
    return tavpeer::write_all(fd,
                              "usage: tavpeer [--timeout SECONDS] COMMAND ...\n"
                              "  serve [--refuse]             create the queue, accept agents, print their traps\n"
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
}

// The usage after a command line that cannot be run: nothing more can be
// done when standard error takes nothing.
void usage_error() { [[maybe_unused]] bool said = usage(); }

bool parse_long(const char *text, long low, long high, long &out) {
    errno = 0;
    char *end = nullptr;
    long v = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || v < low || v > high) return false;
    out = v;
    return true;
}

int run(int argc, char **argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    long timeout = 5;
    while (!args.empty() && args[0] == "--timeout") {
        if (args.size() < 2 || !parse_long(args[1].c_str(), 1, 3600, timeout)) {
            usage_error();
            return tavpeer::kExitError;
        }
        args.erase(args.begin(), args.begin() + 2);
    }
    if (args.empty()) {
        usage_error();
        return tavpeer::kExitError;
    }
    if (args[0] == "--help" || args[0] == "-h") {
        if (usage(STDOUT_FILENO)) return tavpeer::kExitOk;
        tavpeer::complain("cannot write the usage: %s", std::strerror(errno));
        return tavpeer::kExitError;
    }
    const std::string name = args[0];
    auto pid_arg = [&](long &pid) {
        // Mailbox 1 is the peer's own; agents are processes above it.
        if (args.size() >= 2 && parse_long(args[1].c_str(), 2, INT32_MAX, pid)) return true;
        tavpeer::complain("not an agent process id: %s", args.size() >= 2 ? args[1].c_str() : "");
        return false;
    };
    long pid = 0;
    if (name == "serve") {
        tavpeer::ServeOptions options;
        for (std::size_t i = 1; i < args.size(); ++i) {
            if (args[i] == "--refuse") {
                options.refuse = true;
            } else if (args[i] == "--queue-bytes") {
                long bytes = 0;
                if (i + 1 >= args.size() || !parse_long(args[i + 1].c_str(), 1, INT32_MAX, bytes)) {
                    usage_error();
                    return tavpeer::kExitError;
                }
                options.queue_bytes = static_cast<unsigned long>(bytes);
                ++i;
            } else if (args[i] == "--agentx") {
                options.agentx = true;
                if (i + 1 < args.size() && args[i + 1].rfind("--", 0) != 0) options.agentx_socket = args[++i];
            } else {
                usage_error();
                return tavpeer::kExitError;
            }
        }
        return tavpeer::serve(options);
    }
    if (name == "ping" || name == "debug" || name == "drop" || name == "stop") {
        if (args.size() != 2) {
            usage_error();
            return tavpeer::kExitError;
        }
        if (!pid_arg(pid)) return tavpeer::kExitError;
        return tavpeer::command(name, pid, 0, static_cast<int>(timeout));
    }
    if (name == "setstate" || name == "trapstate") {
        long value = 0;
        if (args.size() != 3) {
            usage_error();
            return tavpeer::kExitError;
        }
        if (!pid_arg(pid)) return tavpeer::kExitError;
        if (!parse_long(args[2].c_str(), INT32_MIN, INT32_MAX, value)) {
            tavpeer::complain("not a 32-bit number: %s", args[2].c_str());
            return tavpeer::kExitError;
        }
        return tavpeer::command(name, pid, static_cast<int>(value), static_cast<int>(timeout));
    }
    if (name == "set") {
        if (args.size() != 5) {
            usage_error();
            return tavpeer::kExitError;
        }
        if (!pid_arg(pid)) return tavpeer::kExitError;
        return tavpeer::set(pid, tavpeer::registry_path(args[2]), args[3], args[4], static_cast<int>(timeout));
    }
    if (name == "dump") {
        if (args.size() > 2) {
            usage_error();
            return tavpeer::kExitError;
        }
        return tavpeer::dump(args.size() == 2 ? tavpeer::registry_path(args[1]) : REGISTRY_DIR);
    }
    usage_error();
    return tavpeer::kExitError;
}

}  // namespace

int main(int argc, char **argv) {
    // The library's own messages (from zyn_msgget) then carry our name.
    agentlog_init(argv[0]);
    try {
        return run(argc, argv);
    } catch (const std::exception &e) {
        tavpeer::complain("%s", e.what());
        return tavpeer::kExitError;
    }
}
