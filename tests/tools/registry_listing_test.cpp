// The AgentX table's listing of the registry directory, kept between requests:
// every change of the tree shows at the next call, and a file is read again
// only when it changed, so that a file that is no record (an agent's log in the
// directory) costs nothing while it stays as it is.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "registry_listing.h"
#include "registry_reader.h"
#include "registry_record.h"
#include "tavcommon.h"
#include "test_support.h"

using tavpeer::agentx::ItemShape;
using tavpeer::agentx::RegEntry;
using tavpeer::agentx::RegistryListing;
using tavpeer::agentx::RegistryReader;

namespace {

// A record named name with items UNSIGNED items, each holding value.
std::string record(const std::string &name, uint32_t items, uint32_t value = 1) {
    tavtest::RegistryRecord record(name);
    record.name(name);
    for (uint32_t i = 0; i < items; ++i)
        record.item({.name = "u" + std::to_string(i), .value = tavtest::u32_value(value)});
    return record.bytes();
}

// Rewrites the file from its start without truncating it, as log_data does.
void rewrite_in_place(const std::string &path, const std::string &bytes) {
    int fd = open(path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(pwrite(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
    close(fd);
}

class WatchedListing : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(mkdir((dir_ / "agentA").c_str(), 0700), 0); }

    // The names listed, in order.
    std::vector<std::string> names() {
        std::vector<std::string> out;
        for (const RegEntry &entry : listing_.entries()) out.push_back(entry.name);
        return out;
    }
    // How often each file was read since the last call, by its path under the directory.
    std::map<std::string, int> reads() {
        std::map<std::string, int> out;
        for (auto &[path, n] : reads_) out[path.substr(dir_.path().size() + 1)] = n;
        reads_.clear();
        return out;
    }

    tavtest::TempDir dir_;
    std::map<std::string, int> reads_;
    RegistryListing listing_{dir_.path(), [this](const std::string &path) {
                                 ++reads_[path];
                                 return RegistryReader::peek(path);
                             }};
};

TEST_F(WatchedListing, EveryChangeShowsAtTheNextCallAndNothingElseIsReadAgain) {
    const std::string log = dir_ / "agentA/agent.log";
    tavtest::write_file(dir_ / "agentA/objB", record("agentA/objB", 1));
    tavtest::write_file(log, "Dec 25 agent started\n");
    ASSERT_EQ(mkdir((dir_ / "agentA/deeper").c_str(), 0700), 0);
    tavtest::write_file(dir_ / "agentA/deeper/objX", record("agentA/deeper/objX", 1));
    ASSERT_EQ(symlink((dir_ / "agentA/objB").c_str(), (dir_ / "agentA/link").c_str()), 0);

    using Names = std::vector<std::string>;
    using Reads = std::map<std::string, int>;
    EXPECT_EQ(names(), Names{"agentA/objB"}) << "no link, nothing two levels down";
    EXPECT_EQ(reads(), (Reads{{"agentA/agent.log", 1}, {"agentA/objB", 1}}));
    EXPECT_EQ(names(), Names{"agentA/objB"});
    EXPECT_EQ(reads(), Reads{}) << "nothing changed, nothing read";

    struct Step {
        const char *what;
        std::function<void()> change;
        Names listed;
        Reads read;
    } steps[] = {
        {"a value rewritten in place",
         [&] { rewrite_in_place(dir_ / "agentA/objB", record("agentA/objB", 1, 7)); },
         {"agentA/objB"},
         {{"agentA/objB", 1}}},
        {"the log grows",
         [&] { tavtest::write_file(log, "Dec 25 agent started\nDec 25 poll\n"); },
         {"agentA/objB"},
         {{"agentA/agent.log", 1}}},
        {"a file added",
         [&] { tavtest::write_file(dir_ / "agentA/objC", record("agentA/objC", 2)); },
         {"agentA/objB", "agentA/objC"},
         {{"agentA/objC", 1}}},
        {"a file removed", [&] { ASSERT_EQ(unlink((dir_ / "agentA/objB").c_str()), 0); }, {"agentA/objC"}, {}},
        {"a file moved in",
         [&] {
             tavtest::write_file(dir_ / "objD.tmp", "");
             tavtest::write_file(dir_ / "agentA/.objD", record("agentA/objD", 1));
             ASSERT_EQ(rename((dir_ / "agentA/.objD").c_str(), (dir_ / "agentA/objD").c_str()), 0);
         },
         {"agentA/objC", "agentA/objD"},
         {{"agentA/objD", 1}, {"objD.tmp", 1}}},
        {"a record that is no longer one",
         [&] { tavtest::write_file(dir_ / "agentA/objD", "garbage"); },
         {"agentA/objC"},
         {{"agentA/objD", 1}}},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        EXPECT_EQ(names(), step.listed);
        EXPECT_EQ(reads(), step.read);
    }

    // A new layout shows in the entry; a new directory is listed whole.
    tavtest::write_file(dir_ / "agentA/objC", record("agentA/objC", 3));
    ASSERT_EQ(listing_.entries().size(), 1u);
    EXPECT_EQ(listing_.entries()[0].items, std::vector<ItemShape>(3, ItemShape{REG_TYPE_UNSIGNED, true}));
    ASSERT_EQ(mkdir((dir_ / "agentB").c_str(), 0700), 0);
    tavtest::write_file(dir_ / "agentB/objE", record("agentB/objE", 1));
    EXPECT_EQ(names(), (Names{"agentA/objC", "agentB/objE"}));
    reads();
    // A file found changed before its event was read is read again.
    listing_.stale(dir_ / "agentB/objE");
    EXPECT_EQ(names(), (Names{"agentA/objC", "agentB/objE"}));
    EXPECT_EQ(reads(), (Reads{{"agentB/objE", 1}}));
}

// One object per name, whichever file was written last: the file at
// directory/name wins over a stray copy, which takes over when it goes.
TEST_F(WatchedListing, TheFileAtItsOwnNameWinsOverACopy) {
    ASSERT_EQ(mkdir((dir_ / "agentZ").c_str(), 0700), 0);
    tavtest::write_file(dir_ / "agentZ/copy", record("agentA/objB", 1));
    tavtest::write_file(dir_ / "agentA/objB", record("agentA/objB", 2));
    ASSERT_EQ(listing_.entries().size(), 1u);
    EXPECT_EQ(listing_.entries()[0].path, dir_ / "agentA/objB");
    ASSERT_EQ(unlink((dir_ / "agentA/objB").c_str()), 0);
    ASSERT_EQ(listing_.entries().size(), 1u);
    EXPECT_EQ(listing_.entries()[0].path, dir_ / "agentZ/copy");
    EXPECT_EQ(listing_.entries()[0].item_count, 1u);
}

}  // namespace
