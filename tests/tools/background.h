// A program started in the background for the tests of the tools, with its
// output (standard output and error together) read line by line.
#pragma once

#include <string>
#include <vector>

#include "child_process.h"

namespace tavtest {

class Background : public Child {
public:
    // pipe_bytes, when not 0, sets the size of the output pipe (F_SETPIPE_SZ,
    // a page at least): a program that writes more than that before it is
    // read waits in write.
    explicit Background(const std::vector<std::string> &argv, int pipe_bytes = 0)
        : Child(argv, {.out = Output::pipe, .err = Output::merge, .pipe_bytes = pipe_bytes}) {}
};

}  // namespace tavtest
