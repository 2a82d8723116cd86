// tavpeer: a peer daemon and command client for developing and testing
// agents; see write_usage() for the commands.
#include <exception>
#include <string>
#include <vector>

#include "command_line.h"
#include "commands.h"
#include "output.h"
#include "tavcommon.h"

namespace {

int run(const tavpeer::Invocation &invocation) {
    using Kind = tavpeer::Invocation::Kind;
    switch (invocation.kind) {
        case Kind::help:
            return tavpeer::write_usage() ? tavpeer::kExitOk : tavpeer::kExitError;
        case Kind::serve:
            return tavpeer::serve(invocation.serve);
        case Kind::command:
            return tavpeer::command(invocation.name, invocation.pid, invocation.value, invocation.timeout_seconds);
        case Kind::set:
            return tavpeer::set(invocation.pid, invocation.object, invocation.item, invocation.value_text,
                                invocation.timeout_seconds);
        case Kind::dump:
            return tavpeer::dump(invocation.object);
    }
    return tavpeer::kExitError;
}

}  // namespace

int main(int argc, char **argv) {
    // The library's own messages (from zyn_msgget) then carry our name.
    agentlog_init(argv[0]);
    try {
        auto invocation = tavpeer::read_command_line(std::vector<std::string>(argv + 1, argv + argc));
        return invocation ? run(*invocation) : tavpeer::kExitError;
    } catch (const std::exception &e) {
        tavpeer::complain("%s", e.what());
        return tavpeer::kExitError;
    }
}
