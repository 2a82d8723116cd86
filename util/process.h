// Shell commands whose standard output the library reads: the one way the
// library runs a command and waits for it.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>

#include "util/raii.h"

namespace tav {

class CommandOutput {
public:
    // Runs command through /bin/sh in a process group of its own, with its
    // standard output on a pipe and SIGPIPE at its default, so that it stops
    // once its output is no longer read. None, with errno set, when it cannot
    // be started.
    static std::optional<CommandOutput> start(const char *command);

    CommandOutput(CommandOutput &&other) noexcept;
    CommandOutput &operator=(CommandOutput &&) = delete;
    // Closes the pipe and waits for the command: a command that runs on for
    // 5 seconds is ended with its group. Its exit status is not looked at.
    ~CommandOutput();

    // The reading end of the command's output; release() hands it over.
    int fd() const { return output_.get(); }
    int release() { return output_.release(); }

private:
    CommandOutput(UniqueFd output, pid_t pid) : output_(std::move(output)), pid_(pid) {}
    UniqueFd output_;
    pid_t pid_ = -1;
};

// Runs command as CommandOutput does and keeps the start of its output: at
// most length - 1 bytes in output, terminated, and length set to their number
// (output is not touched while length is 0). False when the command could not
// be started; its exit status is not looked at.
bool run_command(const char *command, char *output, uint32_t &length);

}  // namespace tav
