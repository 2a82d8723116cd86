// tavpeer's command line, read into what it asks for before anything runs: a
// line that cannot be run is refused, with what was wrong first and then how
// the command is called on standard error, and nothing is done for it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "commands.h"

namespace tavpeer {

struct Invocation {
    enum class Kind { help, serve, command, set, dump };
    Kind kind = Kind::help;
    int timeout_seconds = 5;  // --timeout, for command and set
    ServeOptions serve;       // serve
    std::string name;         // command: ping, debug, drop, stop, setstate, trapstate
    long pid = 0;             // command and set: the agent, above 1
    int value = 0;            // setstate and trapstate
    // set and dump: the registry file or directory OBJECT names (registry_path);
    // dump without one: the registry directory.
    std::string object;
    std::string item, value_text;  // set: ITEM and VALUE as given
};

// The arguments after the program's name; nullopt once a refusal is said.
std::optional<Invocation> read_command_line(const std::vector<std::string> &args);

// The whole usage on standard output, for --help; false when it could not be
// written (said on standard error).
bool write_usage();

}  // namespace tavpeer
