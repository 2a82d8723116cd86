// IsDriverLoaded / IsDriverLoadedEx over a module list served at /proc/modules.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "tavcommon.h"
#include "test_support.h"

namespace {

void serve_modules(const std::string &text) { tavtest::write_file("/proc/modules", text, 0444); }

const char kModules[] =
    "ipmi_si 77824 1 - Live 0x0000000000000000\n"
    "ipmi_msghandler 77824 2 ipmi_devintf,ipmi_si, Live 0x0000000000000000\n"
    "bnx2x 1146880 0 - Live 0x0000000000000000\n";

TEST(KernelModules, NamesAreFoundAsPlainText) {
    serve_modules(kModules);
    struct Case {
        const char *name;
        int loaded;
    } cases[] = {
        {"bnx2x", 1},
        {"ipmi_msg", 1},      // the leading part of a module's name
        {"ipmi_devintf", 1},  // only in the dependants column
        {"", 1},
        {"e1000e", 0},
        {"BNX2X", 0},
    };
    for (const Case &c : cases) EXPECT_EQ(IsDriverLoaded(c.name), c.loaded) << c.name;
}

TEST(KernelModules, OnlyTheFirst4095BytesAreSearched) {
    std::string filler;
    while (filler.size() < 4095 - 6) filler += "pad_module 16384 0 - Live 0x0\n";
    filler.resize(4095 - 6, 'p');
    serve_modules(filler + "edge01" + "beyond 16384 0 - Live 0x0\n");
    EXPECT_EQ(IsDriverLoaded("edge01"), 1);   // ends at byte 4095
    EXPECT_EQ(IsDriverLoaded("edge01b"), 0);  // needs byte 4096
    EXPECT_EQ(IsDriverLoaded("beyond"), 0);
}

TEST(KernelModules, ReuseSearchesThePreviousRead) {
    EXPECT_EQ(IsDriverLoadedEx("ipmi_si", 1), 0);  // nothing read yet
    serve_modules(kModules);
    EXPECT_EQ(IsDriverLoadedEx("ipmi_si", 0), 1);

    // ipmi_si unloaded: the kept text still has it, a fresh read does not.
    serve_modules("bnx2x 1146880 0 - Live 0x0000000000000000\n");
    EXPECT_EQ(IsDriverLoadedEx("ipmi_si", 1), 1);
    EXPECT_EQ(IsDriverLoadedEx("ipmi_si", 7), 1);
    EXPECT_EQ(IsDriverLoaded("ipmi_si"), 0);
    EXPECT_EQ(IsDriverLoadedEx("bnx2x", 1), 1);
}

TEST(KernelModules, UnreadableListAnswersNo) {
    serve_modules(kModules);
    EXPECT_EQ(IsDriverLoaded("bnx2x"), 1);
    unlink("/proc/modules");
    EXPECT_EQ(IsDriverLoaded("bnx2x"), 0);
    EXPECT_EQ(IsDriverLoaded(""), 0);
    EXPECT_EQ(IsDriverLoadedEx("bnx2x", 1), 0);  // the old text is gone
}

}  // namespace
