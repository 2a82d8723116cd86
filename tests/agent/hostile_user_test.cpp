// A second user on the host plants links, pipes, files and directories where
// an agent running as root opens its log and its registry files and removes
// them: root never writes or removes through them, never hangs on them, and
// never hands him its log.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tavcommon.h"
#include "test_peer.h"
#include "test_support.h"

using namespace tavtest;

namespace {

const std::string kRecord = "/tmp/agent.record";
const std::string kOutput = "/tmp/agent.out";
const std::string kProgram = "/usr/sbin/testagent";
// Root's own file, which the planted names point at.
const std::string kSecret = "/tmp/secret";
const std::string kSecretText = "root's data\n";
const std::string kRegistryTop = "/var/spool/tarvos";

bool record_has(const std::string &needle) {
    return eventually([&] { return read_file(kRecord).find(needle) != std::string::npos; });
}

bool output_has(const std::string &needle) {
    return eventually([&] { return read_file(kOutput).find(needle) != std::string::npos; });
}

struct stat status_of(const std::string &path) {
    struct stat status {};
    EXPECT_EQ(lstat(path.c_str(), &status), 0) << path;
    return status;
}

// SIGTERM once the agent serves it, and its clean end.
void stop(pid_t pid) {
    EXPECT_TRUE(wait_handler(pid, SIGTERM));
    kill(pid, SIGTERM);
    EXPECT_EQ(wait_agent(pid), 0);
}

void expect_secret_untouched() {
    EXPECT_EQ(read_file(kSecret), kSecretText);
    struct stat status = status_of(kSecret);
    EXPECT_EQ(status.st_mode & 07777, 0600u);
}

class HostileUser : public ::testing::Test {
protected:
    void SetUp() override {
        umask(022);
        write_file(kSecret, kSecretText, 0600);
    }
};

struct LogPlant {
    const char *name;
    const char *plant;  // a command, completed by the log file's name
    bool by_intruder;
};

void PrintTo(const LogPlant &c, std::ostream *out) { *out << c.name; }

const LogPlant kLogPlants[] = {
    {"SymlinkToRootsFile", "ln -s /tmp/secret", true},
    {"SymlinkToNoFile", "ln -s /tmp/created-by-root", true},
    {"Fifo", "mkfifo", true},
    {"IntrudersOwnFile", "touch", true},
    // Where hard links are protected the intruder cannot link root's file;
    // elsewhere he can, and root's log must not go there either.
    {"HardLinkToRootsFile", "ln /tmp/secret", false},
};

class LogFile : public HostileUser, public ::testing::WithParamInterface<LogPlant> {};

// The planted name is the existing "Failed to open" case: the agent starts
// without a log, and nothing reaches what the name points at.
TEST_P(LogFile, PlantedNameIsNotOpened) {
    const LogPlant &c = GetParam();
    const std::string log = "/tmp/agent.log";
    std::string command = std::string(c.plant) + " " + log;
    Result planted = c.by_intruder ? run_as_intruder(command) : run({"/bin/sh", "-c", command});
    ASSERT_EQ(planted.status, 0) << planted.err;

    AgentRun agent = start_agent("test_agent", {kProgram, "-f", "-l", log});
    ASSERT_TRUE(record_has("init ")) << "the agent hangs at its log: " << read_file(kOutput);
    std::string output = read_file(kOutput);
    EXPECT_NE(output.find("Error: Failed to open " + log + ", Error no: "), std::string::npos) << output;
    stop(agent.pid());
    expect_secret_untouched();
    EXPECT_FALSE(exists("/tmp/created-by-root"));
    if (std::string(c.name) == "IntrudersOwnFile") {
        EXPECT_EQ(read_file(log), "") << "root's log reached the intruder";
    }
}

INSTANTIATE_TEST_SUITE_P(Agent, LogFile, ::testing::ValuesIn(kLogPlants),
                         [](const auto &plant) { return std::string(plant.param.name); });

TEST_F(HostileUser, NewLogFileIsReadableByOwnerAndGroupOnly) {
    AgentRun agent = start_agent("test_agent", {kProgram, "-f", "-l", "/tmp/fresh.log"});
    ASSERT_TRUE(record_has("init ")) << read_file(kOutput);
    stop(agent.pid());
    struct stat status = status_of("/tmp/fresh.log");
    EXPECT_TRUE(S_ISREG(status.st_mode));
    EXPECT_EQ(status.st_mode & 07777, 0640u);
    EXPECT_EQ(status.st_uid, 0u);
}

// The log is rotated away and the intruder plants a link at its name before
// SIGUSR2: the reopen refuses it and says why on standard error, where later
// lines go; once the name is free again the next SIGUSR2 opens the log anew.
TEST_F(HostileUser, ReopenAfterRotationRefusesAPlantedLinkSaysWhyAndTriesAgain) {
    const std::string log = "/tmp/rotated.log";
    AgentRun agent =
        start_agent("test_agent", {kProgram, "-f", "-l", log}, {"AGENT_POLL=1", "AGENT_DATA_FAIL=1"}, kOutput);
    ASSERT_TRUE(wait_handler(agent.pid(), SIGUSR2));
    ASSERT_TRUE(eventually([&] { return read_file(log).find("Agents code Broke") != std::string::npos; }));
    ASSERT_EQ(rename(log.c_str(), (log + ".1").c_str()), 0);
    ASSERT_EQ(run_as_intruder("ln -s " + kSecret + " " + log).status, 0);
    kill(agent.pid(), SIGUSR2);
    const std::string refusal = "Error: Failed to reopen " + log;
    ASSERT_TRUE(output_has(refusal)) << "the refusal went unsaid: " << read_file(kOutput);
    std::string output = read_file(kOutput);
    std::string line = output.substr(output.find(refusal));
    line = line.substr(0, line.find('\n'));
    EXPECT_NE(line.find("symbolic link"), std::string::npos) << line;
    ASSERT_TRUE(eventually([&] {
        std::string now = read_file(kOutput);
        return now.find("Agents code Broke", now.find(refusal)) != std::string::npos;
    })) << "no line after the refusal";

    ASSERT_EQ(run_as_intruder("rm " + log).status, 0);
    kill(agent.pid(), SIGUSR2);
    ASSERT_TRUE(eventually([&] { return read_file(log).find("Agents code Broke") != std::string::npos; }))
        << "the next SIGUSR2 opened no log: " << read_file(kOutput);
    stop(agent.pid());
    std::string fresh = read_file(log);
    EXPECT_LT(fresh.find("INFO: Re-initialized the logfile after log rotation\n"), fresh.find("Agents code Broke"));
    struct stat status = status_of(log);
    EXPECT_TRUE(S_ISREG(status.st_mode));
    EXPECT_EQ(status.st_uid, 0u);
    expect_secret_untouched();
}

// Where the log file's directories could be changed by the intruder, root
// opens nothing there: the existing "Failed to open" case. A sticky directory
// writable by all, such as /tmp, and links that root made are fine.
struct LogDirectory {
    const char *name;
    const char *by_intruder, *by_root;  // run in this order before the agent starts
    const char *log;
    bool opened;
};

void PrintTo(const LogDirectory &c, std::ostream *out) { *out << c.name; }

const LogDirectory kLogDirectories[] = {
    {"IntrudersDirectory", "mkdir -m 755 /tmp/logs", "", "/tmp/logs/agent.log", false},
    {"RootsDirectoryInTheIntruders", "mkdir -m 755 /tmp/logs", "mkdir -m 755 /tmp/logs/sub", "/tmp/logs/sub/agent.log",
     false},
    {"WritableByOthers", "", "mkdir -m 777 /tmp/logs", "/tmp/logs/agent.log", false},
    {"WritableByGroup", "", "mkdir -m 775 /tmp/logs && chgrp 1000 /tmp/logs", "/tmp/logs/agent.log", false},
    {"IntrudersLinkToRootsDirectory", "ln -s /tmp/roots /tmp/logs", "mkdir -m 755 /tmp/roots", "/tmp/logs/agent.log",
     false},
    {"StickyAndWritableByAll", "", "mkdir -m 1777 /tmp/logs", "/tmp/logs/agent.log", true},
    {"RootsLinkToRootsDirectory", "", "mkdir -m 755 /tmp/roots && ln -s roots /tmp/logs", "/tmp/logs/agent.log", true},
};

class LogDirectoryOf : public HostileUser, public ::testing::WithParamInterface<LogDirectory> {};

TEST_P(LogDirectoryOf, IsUsedOnlyWhenNoOtherUserCanChangeIt) {
    const LogDirectory &c = GetParam();
    if (*c.by_intruder != '\0') {
        ASSERT_EQ(run_as_intruder(c.by_intruder).status, 0);
    }
    if (*c.by_root != '\0') {
        ASSERT_EQ(run({"/bin/sh", "-c", c.by_root}).status, 0);
    }

    AgentRun agent = start_agent("test_agent", {kProgram, "-f", "-l", c.log});
    ASSERT_TRUE(record_has("init ")) << read_file(kOutput);
    stop(agent.pid());
    std::string output = read_file(kOutput);
    bool refused = output.find(std::string("Error: Failed to open ") + c.log + ", Error no: ") != std::string::npos;
    EXPECT_EQ(refused, !c.opened) << output;
    if (c.opened) {
        struct stat status = status_of(c.log);
        EXPECT_TRUE(S_ISREG(status.st_mode));
        EXPECT_EQ(status.st_uid, 0u);
    } else {
        EXPECT_FALSE(exists(c.log)) << "root made its log in a directory the intruder can change";
    }
}

INSTANTIATE_TEST_SUITE_P(Agent, LogDirectoryOf, ::testing::ValuesIn(kLogDirectories),
                         [](const auto &c) { return std::string(c.param.name); });

// The intruder's log directory, which she swaps for her link to a directory of
// root's when the log is rotated: root does not follow it at the reopen.
TEST_F(HostileUser, LogDirectorySwappedForALinkIsNotFollowedAtTheReopen) {
    ASSERT_EQ(run_as_intruder("mkdir -m 755 /tmp/logs").status, 0);
    ASSERT_EQ(mkdir("/tmp/roots", 0755), 0);
    AgentRun agent = start_agent("test_agent", {kProgram, "-f", "-l", "/tmp/logs/agent.log"}, {}, kOutput);
    ASSERT_TRUE(wait_handler(agent.pid(), SIGUSR2));
    ASSERT_EQ(run_as_intruder("mv /tmp/logs /tmp/logs.old && ln -s /tmp/roots /tmp/logs").status, 0);
    kill(agent.pid(), SIGUSR2);
    EXPECT_TRUE(output_has("Error: Failed to reopen /tmp/logs/agent.log")) << read_file(kOutput);
    stop(agent.pid());
    EXPECT_FALSE(exists("/tmp/roots/agent.log")) << "root logged where the intruder's link pointed";
}

// The intruder's directory, where root starts an agent.
std::string intruders_start_dir() {
    const std::string dir = "/tmp/start";
    EXPECT_EQ(run_as_intruder("mkdir -m 755 " + dir).status, 0);
    return dir;
}

AgentRun start_agent_in(const std::string &dir, const std::vector<std::string> &env) {
    EXPECT_EQ(chdir(dir.c_str()), 0);
    AgentRun agent = start_agent("test_agent", {kProgram, "-f"}, env, kOutput);
    EXPECT_EQ(chdir("/"), 0);
    return agent;
}

// Without a registry directory the agent would take its relative object paths
// from where it was started: the intruder's directory, with his link in place
// of the object's file. The agent makes the directory and works there.
TEST_F(HostileUser, MissingRegistryDirectoryIsMadeAndEntered) {
    std::filesystem::remove_all(kRegistryTop);
    std::string start = intruders_start_dir();
    ASSERT_EQ(run_as_intruder("mkdir " + start + "/testagent && ln -s " + kSecret + " " + start + "/testagent/settable")
                  .status,
              0);

    AgentRun agent = start_agent_in(start, {"AGENT_OBJECTS=1", "AGENT_OBJECT_PATH=testagent/settable"});
    ASSERT_TRUE(record_has("log_data ")) << read_file(kOutput);
    stop(agent.pid());
    std::string record = read_file(kRecord);
    EXPECT_NE(record.find(" cwd=" REGISTRY_DIR " "), std::string::npos) << record;
    EXPECT_NE(record.find("log_data 0\n"), std::string::npos) << record;
    expect_secret_untouched();
    EXPECT_TRUE(S_ISLNK(status_of(start + "/testagent/settable").st_mode));
    EXPECT_TRUE(S_ISREG(status_of(REGISTRY_DIR "/testagent/settable").st_mode));
    for (const char *dir : {"/var/spool/tarvos", "/var/spool/tarvos/brisa", REGISTRY_DIR}) {
        struct stat status = status_of(dir);
        EXPECT_TRUE(S_ISDIR(status.st_mode)) << dir;
        EXPECT_EQ(status.st_mode & 07777, 0755u) << dir;
        EXPECT_EQ(status.st_uid, 0u) << dir;
    }
}

// A registry directory that cannot be made: the agent works from "/", and
// says so once.
TEST_F(HostileUser, UnusableRegistryDirectoryLeavesTheAgentInTheRootDirectory) {
    std::filesystem::remove_all(kRegistryTop);
    write_file(kRegistryTop, "not a directory\n");
    std::string start = intruders_start_dir();

    AgentRun agent = start_agent_in(start, {});
    ASSERT_TRUE(record_has("init ")) << read_file(kOutput);
    stop(agent.pid());
    EXPECT_NE(read_file(kRecord).find(" cwd=/ "), std::string::npos) << read_file(kRecord);
    std::string output = read_file(kOutput);
    size_t warning = output.find("WARNING: ");
    ASSERT_NE(warning, std::string::npos) << output;
    EXPECT_NE(output.find(REGISTRY_DIR, warning), std::string::npos) << output;
    EXPECT_EQ(output.find("WARNING: ", warning + 1), std::string::npos) << output;
}

// Root's directory with root's file, which the intruder's links point at.
const std::string kVictim = "/tmp/victim";

void make_victim() {
    ASSERT_EQ(mkdir(kVictim.c_str(), 0700), 0);
    write_file(kVictim + "/settable", kSecretText, 0600);
}

void expect_victim_untouched() {
    EXPECT_EQ(read_file(kVictim + "/settable"), kSecretText) << "root's file was written or removed";
    EXPECT_EQ(status_of(kVictim + "/settable").st_mode & 07777, 0600u);
}

// A registry directory, or the agent's own subdirectory in it, that the
// intruder owns or may write: the agent would follow her link there to root's
// file, write its record over it and remove it at its cleanup. It refuses the
// directory with one warning and works from "/", as for a directory it cannot
// use. The agent is named tmp, so that from "/" its objects land in the
// sandbox's /tmp.
struct HostileRegistry {
    const char *name;
    const char *by_root, *by_intruder;  // run in this order before the agent starts
    const char *object;
};

void PrintTo(const HostileRegistry &c, std::ostream *out) { *out << c.name; }

#define LINK_TO_VICTIM "ln -s /tmp/victim " REGISTRY_DIR
const HostileRegistry kHostileRegistries[] = {
    {"OwnedByTheIntruder", "chown 1000 " REGISTRY_DIR, LINK_TO_VICTIM "/tmp", "tmp/settable"},
    {"WritableByOthers", "chmod 777 " REGISTRY_DIR, LINK_TO_VICTIM "/tmp", "tmp/settable"},
    {"WritableByGroup", "chgrp 1000 " REGISTRY_DIR " && chmod 775 " REGISTRY_DIR, LINK_TO_VICTIM "/tmp",
     "tmp/settable"},
    {"StickyAndWritableByAll", "chmod 1777 " REGISTRY_DIR, LINK_TO_VICTIM "/tmp", "tmp/settable"},
    {"SubdirectoryOwnedByTheIntruder", "mkdir " REGISTRY_DIR "/tmp && chown 1000 " REGISTRY_DIR "/tmp",
     LINK_TO_VICTIM "/tmp/d", "tmp/d/settable"},
    {"SubdirectoryWritableByOthers", "mkdir -m 777 " REGISTRY_DIR "/tmp", LINK_TO_VICTIM "/tmp/d", "tmp/d/settable"},
};
#undef LINK_TO_VICTIM

class RegistryDirectoryOf : public HostileUser, public ::testing::WithParamInterface<HostileRegistry> {};

TEST_P(RegistryDirectoryOf, IsRefusedAndNothingOfRootsIsTouched) {
    const HostileRegistry &c = GetParam();
    make_victim();
    ASSERT_EQ(run({"/bin/sh", "-c", c.by_root}).status, 0);
    ASSERT_EQ(run_as_intruder(c.by_intruder).status, 0);

    AgentRun agent =
        start_agent("test_agent", {"/usr/sbin/tmp", "-f"},
                    {"AGENT_OBJECTS=1", std::string("AGENT_OBJECT_PATH=") + c.object, "AGENT_DELETE=1"}, kOutput);
    ASSERT_TRUE(record_has("log_data ")) << read_file(kOutput);
    stop(agent.pid());
    ASSERT_TRUE(record_has("delete_obj ")) << read_file(kRecord);
    expect_victim_untouched();
    EXPECT_NE(read_file(kRecord).find(" cwd=/ "), std::string::npos) << read_file(kRecord);
    std::string output = read_file(kOutput);
    size_t warning = output.find("WARNING: ");
    ASSERT_NE(warning, std::string::npos) << output;
    EXPECT_NE(output.find(REGISTRY_DIR, warning), std::string::npos) << output;
    EXPECT_EQ(output.find("WARNING: ", warning + 1), std::string::npos) << output;
}

INSTANTIATE_TEST_SUITE_P(Agent, RegistryDirectoryOf, ::testing::ValuesIn(kHostileRegistries),
                         [](const auto &c) { return std::string(c.param.name); });

// Deeper in the agent's tree lies a directory of the intruder's, and in it
// one more of hers that holds root's record. Once the record is written she
// swaps that directory for a link to root's: the agent's cleanup removes
// nothing through it.
TEST_F(HostileUser, CleanupRemovesNothingThroughALinkSwappedIn) {
    make_victim();
    const std::string sub = REGISTRY_DIR "/testagent/sub";
    ASSERT_EQ(run({"/bin/sh", "-c", "mkdir -p " + sub + " && chown 1000 " + sub}).status, 0);
    ASSERT_EQ(run_as_intruder("mkdir " + sub + "/d").status, 0);

    AgentRun agent =
        start_agent("test_agent", {kProgram, "-f"},
                    {"AGENT_OBJECTS=1", "AGENT_OBJECT_PATH=testagent/sub/d/settable", "AGENT_DELETE=1"}, kOutput);
    ASSERT_TRUE(record_has("log_data 0")) << read_file(kRecord) << read_file(kOutput);
    ASSERT_EQ(run_as_intruder("mv " + sub + "/d " + sub + "/d.old && ln -s " + kVictim + " " + sub + "/d").status, 0);
    stop(agent.pid());
    ASSERT_TRUE(record_has("delete_obj ")) << read_file(kRecord);
    expect_victim_untouched();
}

}  // namespace
