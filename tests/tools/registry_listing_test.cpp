// The AgentX table's listing of the registry directory, kept between requests:
// every change of the tree shows at the next call, and a file is read again
// only when it changed, so that a file that is no record (an agent's log in the
// directory) costs nothing while it stays as it is.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/select.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "registry_listing.h"
#include "registry_reader.h"
#include "registry_record.h"
#include "tavcommon.h"
#include "test_support.h"
#include "util/raii.h"

using tavpeer::agentx::ItemShape;
using tavpeer::agentx::RegEntry;
using tavpeer::agentx::RegistryListing;
using tavpeer::agentx::RegistryReader;
using tavpeer::agentx::RegObject;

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
    RegistryListing listing_{dir_.path(), [this](const std::string &path, int fd) {
                                 ++reads_[path];
                                 return RegistryReader::peek(path, fd);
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

// What a request reads of an object's first item: its value, or none.
std::optional<uint32_t> value_of(RegistryReader &reader, const std::string &name) {
    RegObject out;
    if (!reader.read(name, 0, {.value = true}, out) || !out.items.at(0).has_value) return std::nullopt;
    return out.items[0].number;
}

// A request reads its value from the file as it is at that moment, through
// the file the listing keeps open: a rewrite in place at once, a new layout
// written in place as soon as the read finds it, a file put in its place by a
// rename or removed once the watch's events are taken (the owner of the watch
// takes them before each request); a link in a file's place is never read.
TEST(KeptFiles, EveryReadTakesTheFileAsItIsNow) {
    tavtest::TempDir dir, elsewhere;
    ASSERT_EQ(mkdir((dir / "agentA").c_str(), 0700), 0);
    const std::string path = dir / "agentA/objB";
    tavtest::write_file(path, record("agentA/objB", 2, 1));
    RegistryReader reader(dir.path());
    ASSERT_GE(reader.hand_over_watch(), 0);
    EXPECT_EQ(value_of(reader, "agentA/objB"), 1u);
    ASSERT_EQ(reader.entries().size(), 1u);
    EXPECT_GE(reader.entries()[0].fd, FD_SETSIZE) << "kept out of the way of select()";

    rewrite_in_place(path, record("agentA/objB", 2, 7));
    EXPECT_EQ(value_of(reader, "agentA/objB"), 7u) << "rewritten in place, its event not taken yet";
    rewrite_in_place(path, record("agentA/objB", 3, 9));
    EXPECT_EQ(value_of(reader, "agentA/objB"), 9u) << "a new layout in place, its event not taken yet";
    reader.take_events();

    tavtest::write_file(dir / "agentA/.objB.new", record("agentA/objB", 3, 8));
    ASSERT_EQ(rename((dir / "agentA/.objB.new").c_str(), path.c_str()), 0);
    reader.take_events();
    EXPECT_EQ(value_of(reader, "agentA/objB"), 8u) << "replaced by a rename";

    ASSERT_EQ(unlink(path.c_str()), 0);
    reader.take_events();
    EXPECT_EQ(value_of(reader, "agentA/objB"), std::nullopt) << "removed";

    tavtest::write_file(elsewhere / "objB", record("agentA/objB", 1, 5));
    ASSERT_EQ(symlink((elsewhere / "objB").c_str(), path.c_str()), 0);
    reader.take_events();
    EXPECT_EQ(value_of(reader, "agentA/objB"), std::nullopt) << "a link in its place";

    ASSERT_EQ(unlink(path.c_str()), 0);
    tavtest::write_file(path, record("agentA/objB", 1, 6));
    reader.take_events();
    EXPECT_EQ(value_of(reader, "agentA/objB"), 6u) << "added again";
}

// Where the descriptor limit leaves no room for a file to be kept open, it
// is opened at each read, and read as the kept ones are. The limit is lowered
// in a child of its own, the hard one with it so that the listing cannot
// raise it again.
TEST(KeptFiles, FilesBeyondTheDescriptorLimitAreOpenedAtEachRead) {
    tavtest::TempDir dir;
    ASSERT_EQ(mkdir((dir / "agentA").c_str(), 0700), 0);
    const std::vector<std::string> names = {"agentA/obj1", "agentA/obj2", "agentA/obj3", "agentA/obj4"};
    for (uint32_t i = 0; i < names.size(); ++i) tavtest::write_file(dir / names[i], record(names[i], 1, i));
    auto read_under_the_limit = [&] {
        auto fail = [](const std::string &what) {
            std::fprintf(stderr, "%s\n", what.c_str());
            _exit(1);
        };
        const rlimit two_above{FD_SETSIZE + 2, FD_SETSIZE + 2};
        if (setrlimit(RLIMIT_NOFILE, &two_above) != 0) fail("setrlimit");
        RegistryReader reader(dir.path());
        std::size_t kept = 0;
        for (const RegEntry &entry : reader.entries()) kept += entry.fd >= 0 ? 1 : 0;
        if (kept != 2) fail("kept open: " + std::to_string(kept));
        for (uint32_t i = 0; i < names.size(); ++i) {
            if (value_of(reader, names[i]) != i) fail(names[i] + " before its rewrite");
            const std::string bytes = record(names[i], 1, 10 + i);
            tav::UniqueFd fd(open((dir / names[i]).c_str(), O_WRONLY | O_CLOEXEC));
            if (!fd || pwrite(fd.get(), bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size()))
                fail(names[i] + " not rewritten");
            if (value_of(reader, names[i]) != 10 + i) fail(names[i] + " after its rewrite");
        }
        _exit(0);
    };
    EXPECT_EXIT(read_under_the_limit(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
