// A copy made for another user: that user runs it with the libraries beside
// it (never those of the build tree, which it may not reach) and can change
// neither the copy nor its directory.
#include "other_user.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "test_support.h"

namespace {

using tavtest::as_intruder;
using tavtest::ProgramCopy;
using tavtest::Result;
using tavtest::run;

TEST(ProgramCopy, AnotherUserRunsItWithTheLibrariesBesideIt) {
    ProgramCopy copy(TEST_AGENT_PATH);
    std::string dir = std::filesystem::path(copy.path()).parent_path().string();
    // With LD_TRACE_LOADED_OBJECTS the loader lists what the program loads, and stops.
    Result loaded = run(as_intruder({"env", "LD_TRACE_LOADED_OBJECTS=1", copy.path()}), 20000, copy.environment());
    ASSERT_EQ(loaded.status, 0) << loaded.err;
    EXPECT_NE(loaded.out.find("libtavcommon64.so.1 => " + dir + "/libtavcommon64.so.1 "), std::string::npos)
        << loaded.out;
}

TEST(ProgramCopy, AnotherUserCannotChangeIt) {
    ProgramCopy copy(TEST_AGENT_PATH);
    std::string dir = std::filesystem::path(copy.path()).parent_path().string();
    for (const std::string &attempt :
         {"echo x >>'" + copy.path() + "'", "echo x >>'" + dir + "/libtavcommon64.so.1'", "touch '" + dir + "/new'"}) {
        SCOPED_TRACE(attempt);
        EXPECT_NE(tavtest::run_as_intruder(attempt).status, 0);
    }
}

}  // namespace
