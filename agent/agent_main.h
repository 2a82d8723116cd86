// The life of an agent process, from start-up to the end of its shutdown.
#pragma once

namespace tav {

// Start-up in its fixed order (descriptors, registry directory, log, options,
// daemon, MIB revision file, mailbox, init_agent, signal handlers, poll
// alarm, a first connection attempt), then the poll loop until a shutdown
// request: status 0 after it, 1 after a command-line error or a failed
// start (the launching process of a daemon has ended with 0 already). argv
// holds argc words (0: no program name and no options).
[[noreturn]] void run_agent(int argc, char **argv);

}  // namespace tav
