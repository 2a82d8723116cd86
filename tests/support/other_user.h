// Programs that a test runs as another user (the intruder of test_support.h,
// or the agent's own user of a trust test).
//
// The build tree may lie where another user cannot reach it (a clone under a
// 0700 home directory), so a test never runs a program of the build tree as
// another user: it runs a copy. ProgramCopy puts the program, and the
// libraries it loads from outside the system's directories, into a fresh
// directory that every user can read and search and only root can change.
// Make the copy inside the sandbox (its /tmp is private), keep it until the
// program has started, and start the program with the copy's environment():
//
//   tavtest::ProgramCopy agent("test_agent");  // a file next to the test executable
//   tavtest::run(tavtest::as_intruder({agent.path(), "-f"}), 20000, agent.environment());
#pragma once

#include <string>
#include <vector>

#include "test_support.h"

namespace tavtest {

class ProgramCopy {
public:
    // program: a path, or the name of a file next to the running test
    // executable; the copy is made in a new directory under parent.
    explicit ProgramCopy(const std::string &program, const std::string &parent = "/tmp");

    const std::string &path() const { return path_; }
    // Entries to add to the program's environment: where its copied libraries are.
    const std::vector<std::string> &environment() const { return environment_; }

private:
    TempDir dir_;
    std::string path_;
    std::vector<std::string> environment_;
};

}  // namespace tavtest
