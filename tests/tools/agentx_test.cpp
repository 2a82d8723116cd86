// tavpeer serve --agentx end to end: a real snmpd as AgentX master on a
// private socket (loopback only, in a private network namespace), a real
// snmptrapd, tavpeer, and Net-SNMP's command-line tools as the manager. The
// owning agent is either a responder thread of the test on the agents' queue,
// answering MAIL_SET as the test's table of items says and rewriting the
// registry file as an agent does, or a real agent (peer_test_agent, or
// hostwatch scraped by Debian's Prometheus SNMP exporter with the module that
// tavpeer ships).
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "registry_record.h"
#include "tavcommon.h"
#include "proc_state.h"
#include "test_support.h"

namespace {

using namespace std::chrono_literals;
using tavtest::read_file;
using tavtest::run;
using tavtest::write_file;

// The owning agent's mailbox: the test process itself, since SETs go only to
// a process that exists; no one but the responder reads it.
const int64_t kAgentMailbox = getpid();
const std::string kAgentPid = std::to_string(kAgentMailbox);
const std::string kWork = "/tmp/agentx";
const std::string kSocket = kWork + "/master";
const std::string kAgentAddress = "udp:127.0.0.1:1161";
const std::string kTrapAddress = "udp:127.0.0.1:1162";
const std::string kTrapLog = kWork + "/traps.log";

std::string u32_bytes(uint32_t v) { return std::string(reinterpret_cast<const char *>(&v), 4); }

struct ItemFixture {
    std::string name;
    int type, access, state, size;
    std::string value;
};

struct ObjectFixture {
    std::string name;  // also its path under the registry directory
    std::vector<int32_t> index;
    std::vector<ItemFixture> items;
    int64_t mailbox = kAgentMailbox;
};

// The record as an agent writes it.
void write_object(const ObjectFixture &fixture) {
    std::string path = std::string(REGISTRY_DIR) + "/" + fixture.name;
    tavtest::RegistryRecord record(path);
    record.name(fixture.name).mailbox(fixture.mailbox).id(1).index(fixture.index);
    for (const ItemFixture &item : fixture.items)
        record.item({.name = item.name,
                     .type = item.type,
                     .size = item.size,
                     .value = item.value,
                     .access = item.access,
                     .state = item.state});
    mkdir((std::string(REGISTRY_DIR) + "/" + fixture.name.substr(0, fixture.name.find('/'))).c_str(), 0700);
    write_file(path, record.bytes(), 0640);
}

// One child process, killed at the end of the test.
class Daemon {
public:
    Daemon() = default;
    explicit Daemon(const std::vector<std::string> &argv, const std::string &output) { start(argv, output); }
    ~Daemon() { stop(); }
    pid_t pid() const { return child_ ? child_->pid() : -1; }

    // No default MIBs (Debian ships few of them), the test's configuration.
    void start(const std::vector<std::string> &argv, const std::string &output) {
        child_.emplace(argv, tavtest::ChildOptions{.out = tavtest::Output::append,
                                                   .err = tavtest::Output::merge,
                                                   .out_file = output,
                                                   .env = {"MIBS=", "SNMPCONFPATH=" + kWork}});
    }
    // The exit status (128 + signal when killed by one), -1 when not running.
    int stop() {
        if (!child_) return -1;
        int status = child_->stop();
        child_.reset();
        return status;
    }
    bool running() { return child_ && !child_->ended(); }

private:
    std::optional<tavtest::Child> child_;
};

bool wait_until(const std::function<bool()> &ready, std::chrono::milliseconds limit = 10s) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (ready()) return true;
        std::this_thread::sleep_for(20ms);
    }
    return ready();
}

// Runs a Net-SNMP tool against the test's snmpd, with the registry MIB;
// leading arguments that begin with '-' are options.
tavtest::Result snmp(const std::string &tool, const std::string &community, std::vector<std::string> args) {
    std::vector<std::string> argv = {tool, "-v2c", "-c", community,       "-t", "3",
                                     "-r", "0",    "-M", "+" TAV_MIB_DIR, "-m", "TAV-REGISTRY-MIB"};
    auto arg = args.begin();
    for (; arg != args.end() && !arg->empty() && (*arg)[0] == '-'; ++arg) argv.push_back(*arg);
    argv.push_back(kAgentAddress);
    argv.insert(argv.end(), arg, args.end());
    return run(argv, 20000, {"MIBS="});
}

std::string item_oid(const std::string &column, const std::string &object, unsigned item) {
    return "TAV-REGISTRY-MIB::" + column + ".\"" + object + "\"." + std::to_string(item);
}

struct SetSeen {
    std::string object;
    uint32_t item;
    std::string value;
};

class AgentxTest : public ::testing::Test {
protected:
    void SetUp() override {
        mkdir(kWork.c_str(), 0700);
        objects_ = {
            {"fixture/values",
             {},
             {{"count", REG_TYPE_UNSIGNED, REG_ACCESS_RDWR, REG_STATE_ENABLED, 4, u32_bytes(42)},
              {"level", REG_TYPE_SIGNED, REG_ACCESS_RDWR, REG_STATE_ENABLED, 4, u32_bytes(static_cast<uint32_t>(-7))},
              {"label", REG_TYPE_STRING, REG_ACCESS_RDWR, REG_STATE_ENABLED, 16, "hello"},
              {"blob", REG_TYPE_RAW, REG_ACCESS_RDWR, REG_STATE_ENABLED, 4, std::string("\x01\x02\x03\x04", 4)},
              {"where", REG_TYPE_OID, REG_ACCESS_RDWR, REG_STATE_ENABLED, 32, "1.3.6.1.4.1.9047.7"},
              {"fixed", REG_TYPE_UNSIGNED, REG_ACCESS_RD, REG_STATE_ENABLED, 4, u32_bytes(99)},
              {"off", REG_TYPE_UNSIGNED, REG_ACCESS_RDWR, REG_STATE_DISABLED, 4, u32_bytes(5)},
              {"refuse", REG_TYPE_UNSIGNED, REG_ACCESS_RDWR, REG_STATE_ENABLED, 4, u32_bytes(1)},
              {"silent", REG_TYPE_UNSIGNED, REG_ACCESS_RDWR, REG_STATE_ENABLED, 4, u32_bytes(2)},
              {"garbled", REG_TYPE_OID, REG_ACCESS_RDWR, REG_STATE_ENABLED, 8, "1..3"},
              {"secret", REG_TYPE_UNSIGNED, REG_ACCESS_WR, REG_STATE_ENABLED, 4, u32_bytes(77)}}},
            {"fixture/row.3.-1",
             {3, -1},
             {{"cell", REG_TYPE_SIGNED, REG_ACCESS_RD, REG_STATE_ENABLED, 4, u32_bytes(12)}}},
        };
        for (const ObjectFixture &object : objects_) write_object(object);

        write_file(kWork + "/snmpd.conf", "master agentx\nagentXSocket " + kSocket +
                                              "\nrocommunity public 127.0.0.1\nrwcommunity private 127.0.0.1\n"
                                              "trap2sink 127.0.0.1:1162 public\nsysDescr test snmpd\n");
        write_file(kWork + "/snmptrapd.conf", "authCommunity log public\n");
        // tavpeer's own Net-SNMP configuration: look for a restarted snmpd every second.
        write_file(kWork + "/tavpeer.conf", "agentXPingInterval 1\n");
        start_snmpd();
        trapd_.start({"snmptrapd", "-f", "-C", "-c", kWork + "/snmptrapd.conf", "-Lf", kTrapLog, "-M", "+" TAV_MIB_DIR,
                      "-m", "TAV-REGISTRY-MIB", "-F", "TRAP %v\n", kTrapAddress},
                     kWork + "/snmptrapd.out");
        // Once the master listens, the peer connects at its first attempt.
        ASSERT_TRUE(wait_until([] { return tavtest::exists(kSocket); })) << read_file(kWork + "/snmpd.log");
        peer_.start({TAVPEER_PATH, "serve", "--agentx", kSocket}, kWork + "/peer.log");
        ASSERT_TRUE(wait_until([&] { return (queue_ = static_cast<int>(zyn_find("agentx_test"))) >= 0; }))
            << "the peer made no queue";
        responder_ = std::thread([this] { respond(); });
        ASSERT_TRUE(registered()) << read_file(kWork + "/peer.log");
        ASSERT_TRUE(wait_until([] { return read_file(kTrapLog).find("NET-SNMP") != std::string::npos; }))
            << "snmptrapd did not start";
    }

    void TearDown() override {
        // A clean exit: no crash and, in the sanitizer build, no report.
        EXPECT_EQ(peer_.stop(), 0) << read_file(kWork + "/peer.log");
        // The peer removes the queue, which ends the responder.
        if (queue_ >= 0) msgctl(queue_, IPC_RMID, nullptr);
        if (responder_.joinable()) responder_.join();
    }

    void start_snmpd() {
        snmpd_.start({"snmpd", "-f", "-C", "-c", kWork + "/snmpd.conf", "-Lf", kWork + "/snmpd.log", kAgentAddress},
                     kWork + "/snmpd.out");
    }

    // True once snmpd answers for the registry table through the subagent.
    bool registered() {
        return wait_until([] {
            return snmp("snmpget", "public", {"-t1", item_oid("tavRegItemName", "fixture/values", 0)})
                       .out.find("count") != std::string::npos;
        });
    }

    // The owning agent: NAK for "refuse", silence for "silent", else ACK and
    // the new value written to the registry file; ACK for a ping.
    void respond() {
        std::vector<unsigned char> buffer(8 + MAIL_MAX_BODY);
        for (;;) {
            ssize_t got = msgrcv(queue_, buffer.data(), MAIL_MAX_BODY, kAgentMailbox, 0);
            if (got < 0) {
                if (errno == EINTR) continue;
                return;
            }
            SetRequest request{};
            std::memcpy(&request, buffer.data(), std::min(sizeof request, static_cast<std::size_t>(got) + 8));
            if (request.header.cmd == MAIL_PING) {
                reply(request.header, MAIL_ACK);
                continue;
            }
            if (request.header.cmd != MAIL_SET || static_cast<std::size_t>(got) + 8 < sizeof request) continue;
            std::size_t length = std::min<std::size_t>(request.value_length, got + 8 - sizeof request);
            SetSeen seen{std::string(request.name, strnlen(request.name, sizeof request.name)), request.item_index,
                         std::string(reinterpret_cast<char *>(buffer.data()) + sizeof request, length)};
            uint64_t answer = MAIL_ACK;
            {
                std::lock_guard lock(mutex_);
                sets_.push_back(seen);
                for (ObjectFixture &object : objects_) {
                    if (object.name != seen.object || seen.item >= object.items.size()) continue;
                    ItemFixture &item = object.items[seen.item];
                    if (item.name == "silent") answer = 0;
                    if (item.name == "refuse") answer = MAIL_NAK;
                    if (answer != MAIL_ACK) break;
                    item.value = seen.value;
                    write_object(object);
                }
            }
            if (answer != 0) reply(request.header, answer);
        }
    }

    void reply(const MailHeader &request, uint64_t answer) {
        MailHeader header = request;
        header.mtype = request.src_mbox;
        header.src_mbox = kAgentMailbox;
        header.cmd = answer;
        std::vector<unsigned char> out(8 + MAIL_REPLY_LEN, 0);
        std::memcpy(out.data(), &header, sizeof header);
        msgsnd(queue_, out.data(), MAIL_REPLY_LEN, 0);
    }

    std::vector<SetSeen> sets() {
        std::lock_guard lock(mutex_);
        return sets_;
    }

    // Mail for the peer, as an agent sends it.
    void send_to_peer(std::vector<unsigned char> message) {
        MailHeader header;
        std::memcpy(&header, message.data(), sizeof header);
        header.mtype = 1;
        header.dest_mbox = queue_;
        header.src_mbox = kAgentMailbox;
        header.seq_id = 5;
        std::memcpy(message.data(), &header, sizeof header);
        ASSERT_EQ(msgsnd(queue_, message.data(), message.size() - 8, 0), 0);
    }

    std::string wait_for_trap(const std::string &needle) {
        wait_until([&] { return read_file(kTrapLog).find(needle) != std::string::npos; });
        return read_file(kTrapLog);
    }

    std::vector<ObjectFixture> objects_;
    Daemon snmpd_, trapd_, peer_;
    int queue_ = -1;
    std::thread responder_;
    std::mutex mutex_;
    std::vector<SetSeen> sets_;
};

// A MAIL_TRAP in its full form (or simple, without object).
std::vector<unsigned char> trap_message(const std::string &object, const std::vector<int32_t> &index,
                                        const std::vector<uint32_t> &varbinds, const std::string &text, uint32_t id) {
    std::size_t total = sizeof(TrapMessage) + 4 * varbinds.size() + text.size() + 1 + 12;
    std::vector<unsigned char> bytes(total, 0);
    TrapMessage message{};
    message.header.cmd = MAIL_TRAP;
    std::strncpy(message.object.name, object.empty() ? TRAP_NO_OBJECT : object.c_str(), REG_NAME_LEN - 1);
    message.object.trap_id = id;
    for (std::size_t i = 0; i < index.size(); ++i) message.object.index[i] = static_cast<uint32_t>(index[i]);
    message.object.index_count = static_cast<uint32_t>(index.size());
    message.object.length = static_cast<uint32_t>(total - 8);
    message.object.count = static_cast<uint32_t>(varbinds.size());
    std::memcpy(bytes.data(), &message, sizeof message);
    if (!varbinds.empty()) std::memcpy(bytes.data() + sizeof message, varbinds.data(), 4 * varbinds.size());
    std::memcpy(bytes.data() + sizeof message + 4 * varbinds.size(), text.data(), text.size());
    return bytes;
}

TEST_F(AgentxTest, WalkShowsEveryItemWithItsTypedValue) {
    auto walk = snmp("snmpwalk", "public", {"TAV-REGISTRY-MIB::tavRegistryMIB"});
    ASSERT_EQ(walk.status, 0) << walk.err;
    for (const std::string &line : std::vector<std::string>{
             "tavRegItemName.\"fixture/values\".0 = STRING: count",
             "tavRegItemType.\"fixture/values\".3 = INTEGER: raw(3)",
             "tavRegItemAccess.\"fixture/values\".5 = INTEGER: readOnly(2)",
             "tavRegItemState.\"fixture/values\".6 = INTEGER: disabled(0)",
             "tavRegItemUnsigned.\"fixture/values\".0 = Gauge32: 42",
             "tavRegItemSigned.\"fixture/values\".1 = INTEGER: -7",
             "tavRegItemString.\"fixture/values\".2 = STRING: hello",
             "tavRegItemRaw.\"fixture/values\".3 = Hex-STRING: 01 02 03 04",
             "tavRegItemOid.\"fixture/values\".4 = OID: TAV-REGISTRY-MIB::9047.7",
             "tavRegItemSigned.\"fixture/row.3.-1\".0 = INTEGER: 12",
             "tavRegItemMailbox.\"fixture/row.3.-1\".0 = INTEGER: " + kAgentPid,
             "tavRegItemType.\"fixture/values\".9 = INTEGER: oid(4)",
             "tavRegItemAccess.\"fixture/values\".10 = INTEGER: write(1)",
             "tavRegObjectBase.\"fixture/row.3.-1\".0 = STRING: fixture/row",
             "tavRegObjectInstance.\"fixture/row.3.-1\".0 = STRING: 3.-1",
             "tavRegObjectBase.\"fixture/values\".10 = STRING: fixture/values",
             // The test's responder never connects: no agent answers.
             "tavRegAgentAnswering.\"fixture/values\".0 = INTEGER: notAnswering(0)",
         })
        EXPECT_NE(walk.out.find(line), std::string::npos) << line << "\n" << walk.out;
    // Each value in exactly its type's column: 12 rows, 10 typed values (an
    // OID item whose text is no OID has none, nor has the write-only item).
    std::size_t typed = 0;
    for (const char *column :
         {"tavRegItemUnsigned.", "tavRegItemSigned.", "tavRegItemString.", "tavRegItemRaw.", "tavRegItemOid."})
        for (std::size_t at = walk.out.find(column); at != std::string::npos; at = walk.out.find(column, at + 1))
            ++typed;
    EXPECT_EQ(typed, 10u) << walk.out;
    // GETBULK, which the master splits into GETNEXTs, sees the same table.
    auto bulk = snmp("snmpbulkwalk", "public", {"-Cr7", "TAV-REGISTRY-MIB::tavRegistryMIB"});
    EXPECT_EQ(bulk.out, walk.out);
}

// The peer keeps the listing of the registry between requests, but a walk
// shows at once what changed since the last one: a value rewritten, a file
// added, a file removed, a file rewritten with a new layout.
TEST_F(AgentxTest, WalkShowsEveryChangeOfTheRegistryAtOnce) {
    write_object(
        {"fixture/grows", {}, {{"one", REG_TYPE_UNSIGNED, REG_ACCESS_RD, REG_STATE_ENABLED, 4, u32_bytes(1)}}});
    auto walk = [] { return snmp("snmpbulkwalk", "public", {"-Cr7", "TAV-REGISTRY-MIB::tavRegItemTable"}).out; };
    std::string before = walk();
    EXPECT_NE(before.find("tavRegItemUnsigned.\"fixture/values\".0 = Gauge32: 42"), std::string::npos) << before;
    EXPECT_NE(before.find("tavRegItemSigned.\"fixture/row.3.-1\".0 = INTEGER: 12"), std::string::npos) << before;
    EXPECT_EQ(before.find("tavRegItemName.\"fixture/grows\".1 "), std::string::npos) << before;

    objects_[0].items[0].value = u32_bytes(43);
    write_object(objects_[0]);
    write_object({"fixture/added", {}, {{"new", REG_TYPE_STRING, REG_ACCESS_RD, REG_STATE_ENABLED, 8, "fresh"}}});
    ASSERT_EQ(unlink((std::string(REGISTRY_DIR) + "/fixture/row.3.-1").c_str()), 0);
    write_object(
        {"fixture/grows",
         {},
         {{"one", REG_TYPE_UNSIGNED, REG_ACCESS_RD, REG_STATE_ENABLED, 4, u32_bytes(1)},
          {"two", REG_TYPE_SIGNED, REG_ACCESS_RD, REG_STATE_ENABLED, 4, u32_bytes(static_cast<uint32_t>(-2))}}});

    std::string after = walk();
    for (const std::string &line : {std::string("tavRegItemUnsigned.\"fixture/values\".0 = Gauge32: 43"),
                                    std::string("tavRegItemString.\"fixture/added\".0 = STRING: fresh"),
                                    std::string("tavRegItemName.\"fixture/grows\".1 = STRING: two"),
                                    std::string("tavRegItemSigned.\"fixture/grows\".1 = INTEGER: -2")})
        EXPECT_NE(after.find(line), std::string::npos) << line << "\n" << after;
    EXPECT_EQ(after.find("fixture/row.3.-1"), std::string::npos) << after;
    EXPECT_EQ(after.find("Gauge32: 42"), std::string::npos) << after;
}

// The peer keeps each registry file open between requests, yet the first
// request after a change, a GET as well as a walk, shows it: a value
// rewritten in place (as log_data writes, without truncating), the file
// replaced by a rename, removed, added again; and a link put in a file's
// place is never read.
TEST_F(AgentxTest, EveryChangeOfAFileShowsAtTheNextGetAndTheNextWalk) {
    const std::string name = "fixture/changing";
    const std::string path = std::string(REGISTRY_DIR) + "/" + name;
    auto fixture = [&](uint32_t value) {
        return ObjectFixture{
            name, {}, {{"n", REG_TYPE_UNSIGNED, REG_ACCESS_RD, REG_STATE_ENABLED, 4, u32_bytes(value)}}};
    };
    // The value as a GET shows it, and as a walk does ("" when it has none).
    const std::string instance = item_oid("tavRegItemUnsigned", name, 0);
    auto get = [&] {
        std::string out = snmp("snmpget", "public", {instance}).out;
        std::size_t at = out.find("Gauge32: ");
        return at == std::string::npos ? std::string() : out.substr(at, out.find('\n', at) - at);
    };
    auto walk = [&] {
        std::string out = snmp("snmpbulkwalk", "public", {"-Cr7", "TAV-REGISTRY-MIB::tavRegItemUnsigned"}).out;
        const std::string line = "tavRegItemUnsigned.\"" + name + "\".0 = ";
        std::size_t at = out.find(line);
        if (at == std::string::npos) return std::string();
        at += line.size();
        return out.substr(at, out.find('\n', at) - at);
    };
    // The file's record with another value (its one item's value follows the item).
    std::string model;
    auto with_value = [&](uint32_t value) {
        std::string bytes = model;
        std::memcpy(bytes.data() + REG_HEADER_LEN + REG_ITEM_LEN, &value, sizeof value);
        return bytes;
    };
    const std::string next = std::string(REGISTRY_DIR) + "/fixture/.changing.new";
    const std::string elsewhere = kWork + "/changing";  // outside the registry
    struct Step {
        const char *what;
        std::function<void()> change;
        std::string shown;
    } steps[] = {
        {"rewritten in place",
         [&] {
             std::string bytes = with_value(2);
             int fd = open(path.c_str(), O_WRONLY);
             ASSERT_GE(fd, 0);
             EXPECT_EQ(pwrite(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
             close(fd);
         },
         "Gauge32: 2"},
        {"replaced by a rename",
         [&] {
             write_file(next, with_value(3), 0640);
             ASSERT_EQ(rename(next.c_str(), path.c_str()), 0);
         },
         "Gauge32: 3"},
        {"removed", [&] { ASSERT_EQ(unlink(path.c_str()), 0); }, ""},
        {"added", [&] { write_object(fixture(4)); }, "Gauge32: 4"},
        {"replaced by a link",
         [&] {
             write_file(elsewhere, with_value(5), 0640);
             ASSERT_EQ(unlink(path.c_str()), 0);
             ASSERT_EQ(symlink(elsewhere.c_str(), path.c_str()), 0);
         },
         ""},
    };
    for (bool get_first : {true, false}) {
        unlink(path.c_str());
        write_object(fixture(1));
        model = read_file(path);
        ASSERT_EQ(get(), "Gauge32: 1");
        ASSERT_EQ(walk(), "Gauge32: 1");
        for (const Step &step : steps) {
            SCOPED_TRACE(std::string(step.what) + (get_first ? ", a GET first" : ", a walk first"));
            step.change();
            std::string first = get_first ? get() : walk();
            std::string second = get_first ? walk() : get();
            EXPECT_EQ(first, step.shown);
            EXPECT_EQ(second, step.shown);
        }
    }
}

TEST_F(AgentxTest, GetReadsEachTypeAndMissingInstancesAreNoSuchInstance) {
    struct Case {
        std::string oid, expected;
    } cases[] = {
        {item_oid("tavRegItemUnsigned", "fixture/values", 0), "Gauge32: 42"},
        {item_oid("tavRegItemSigned", "fixture/values", 1), "INTEGER: -7"},
        {item_oid("tavRegItemString", "fixture/values", 2), "STRING: hello"},
        {item_oid("tavRegItemRaw", "fixture/values", 3), "Hex-STRING: 01 02 03 04"},
        {item_oid("tavRegItemOid", "fixture/values", 4), "OID: TAV-REGISTRY-MIB::9047.7"},
        // another type's column, an item past the end, an object that is not there
        {item_oid("tavRegItemString", "fixture/values", 0), "No Such Instance"},
        {item_oid("tavRegItemUnsigned", "fixture/values", 9), "No Such Instance"},
        {item_oid("tavRegItemUnsigned", "fixture/gone", 0), "No Such Instance"},
    };
    for (const Case &c : cases) {
        auto got = snmp("snmpget", "public", {c.oid});
        EXPECT_NE(got.out.find(c.expected), std::string::npos) << c.oid << ": " << got.out << got.err;
    }
}

TEST_F(AgentxTest, MalformedRegistryFilesAreLeftOut) {
    write_file(std::string(REGISTRY_DIR) + "/fixture/short", std::string(100, 'x'));
    std::string lying = tavtest::RegistryRecord("fixture/lying").bytes();
    const uint32_t items = 1000;  // total size says otherwise
    std::memcpy(lying.data() + offsetof(RegistryObject, item_count), &items, sizeof items);
    write_file(std::string(REGISTRY_DIR) + "/fixture/lying", lying);
    // A name without its terminating zero: walked, it would be a row that
    // GET and SET do not find.
    write_object(
        {"fixture/unended", {}, {{"x", REG_TYPE_UNSIGNED, REG_ACCESS_RDWR, REG_STATE_ENABLED, 4, u32_bytes(1)}}});
    std::string unended_path = std::string(REGISTRY_DIR) + "/fixture/unended";
    std::string unended = read_file(unended_path);
    std::memset(unended.data() + offsetof(RegistryObject, name) + 15, 'u', REG_NAME_LEN - 15);
    write_file(unended_path, unended);
    // An item whose value would lie far outside the record: listed, valueless.
    write_object(
        {"fixture/wild", {}, {{"far", REG_TYPE_UNSIGNED, REG_ACCESS_RDWR, REG_STATE_ENABLED, 4, u32_bytes(3)}}});
    std::string wild_path = std::string(REGISTRY_DIR) + "/fixture/wild";
    std::string wild = read_file(wild_path);
    int64_t far = INT64_MAX;
    std::memcpy(wild.data() + REG_HEADER_LEN + offsetof(RegistryItem, data_offset), &far, sizeof far);
    write_file(wild_path, wild);
    // OID texts that SNMP cannot send (the first two sub-identifiers go out
    // as one, 40 x first + second): listed, valueless, and the walk goes on
    // past them. The last one is the largest after 2 that gets through.
    write_object({"fixture/oids",
                  {},
                  {{"second", REG_TYPE_OID, REG_ACCESS_RDWR, REG_STATE_ENABLED, 16, "1.50.3"},
                   {"first", REG_TYPE_OID, REG_ACCESS_RDWR, REG_STATE_ENABLED, 16, "3.1.2"},
                   {"joined", REG_TYPE_OID, REG_ACCESS_RDWR, REG_STATE_ENABLED, 16, "2.2147483648.7"},
                   {"largest", REG_TYPE_OID, REG_ACCESS_RDWR, REG_STATE_ENABLED, 16, "2.2147483647"}}});
    auto walk = snmp("snmpwalk", "public", {"TAV-REGISTRY-MIB::tavRegItemTable"});
    EXPECT_EQ(walk.status, 0) << walk.err;
    for (unsigned item = 0; item < 3; ++item)
        EXPECT_EQ(walk.out.find("tavRegItemOid.\"fixture/oids\"." + std::to_string(item)), std::string::npos)
            << walk.out;
    EXPECT_NE(walk.out.find("tavRegItemName.\"fixture/oids\".2 = STRING: joined"), std::string::npos) << walk.out;
    EXPECT_NE(walk.out.find("tavRegItemOid.\"fixture/oids\".3 = OID: joint-iso-ccitt.2147483647"), std::string::npos)
        << walk.out;
    EXPECT_NE(walk.out.find("tavRegItemMailbox.\"fixture/values\".9 = INTEGER: " + kAgentPid), std::string::npos)
        << walk.out;
    EXPECT_NE(walk.out.find("tavRegItemName.\"fixture/wild\".0 = STRING: far"), std::string::npos) << walk.out;
    EXPECT_EQ(walk.out.find("tavRegItemUnsigned.\"fixture/wild\""), std::string::npos) << walk.out;
    EXPECT_NE(walk.out.find("\"fixture/row.3.-1\".0 = STRING: cell"), std::string::npos) << walk.out;
    EXPECT_EQ(walk.out.find("lying"), std::string::npos);
    EXPECT_EQ(walk.out.find("unended"), std::string::npos) << walk.out;
    EXPECT_EQ(walk.out.find("short"), std::string::npos);
    EXPECT_TRUE(peer_.running());
}

TEST_F(AgentxTest, SetGoesToTheOwningAgentAndShowsItsNewValue) {
    struct Case {
        unsigned item;
        std::string column, type, value, sent, shown;
    } cases[] = {
        {0, "tavRegItemUnsigned", "u", "4000000000", u32_bytes(4000000000u), "Gauge32: 4000000000"},
        {1, "tavRegItemSigned", "i", "-12", u32_bytes(static_cast<uint32_t>(-12)), "INTEGER: -12"},
        {2, "tavRegItemString", "s", "world", std::string("world\0", 6), "STRING: world"},
        {3, "tavRegItemRaw", "x", "A1B2C3D4", "\xa1\xb2\xc3\xd4", "Hex-STRING: A1 B2 C3 D4"},
        {4, "tavRegItemOid", "o", ".1.3.6.1.4.1.9047.1000", std::string("1.3.6.1.4.1.9047.1000\0", 22),
         "OID: TAV-REGISTRY-MIB::tavRegistryMIB"},
    };
    for (const Case &c : cases) {
        std::string oid = item_oid(c.column, "fixture/values", c.item);
        auto set = snmp("snmpset", "private", {oid, c.type, c.value});
        EXPECT_EQ(set.status, 0) << oid << ": " << set.out << set.err;
        ASSERT_FALSE(sets().empty());
        SetSeen seen = sets().back();
        EXPECT_EQ(seen.object, "fixture/values");
        EXPECT_EQ(seen.item, c.item);
        EXPECT_EQ(seen.value, c.sent) << oid;
        EXPECT_NE(snmp("snmpget", "public", {oid}).out.find(c.shown), std::string::npos) << oid;
    }
    EXPECT_EQ(sets().size(), 5u);
}

// A write-only item can be set, never read: no value instance for GET, walk
// or a trap's bindings, while its SET reaches the agent as any other.
TEST_F(AgentxTest, WriteOnlyItemIsSetButNeverRead) {
    const std::string secret = item_oid("tavRegItemUnsigned", "fixture/values", 10);
    EXPECT_NE(snmp("snmpget", "public", {secret}).out.find("No Such Instance"), std::string::npos);
    EXPECT_EQ(snmp("snmpset", "private", {secret, "u", "78"}).status, 0);
    ASSERT_FALSE(sets().empty());
    EXPECT_EQ(sets().back().item, 10u);
    EXPECT_EQ(sets().back().value, u32_bytes(78));
    auto walk = snmp("snmpwalk", "public", {"TAV-REGISTRY-MIB::tavRegItemUnsigned"});
    EXPECT_EQ(walk.out.find("\"fixture/values\".10"), std::string::npos) << walk.out;
    send_to_peer(trap_message("fixture/values", {}, {0, 10}, "Trap-ID=19\n\nsecret", 19));
    std::string log = wait_for_trap("tavRegNotifications.19");
    EXPECT_NE(log.find("tavRegItemUnsigned.\"fixture/values\".0 = Gauge32: 42"), std::string::npos) << log;
    EXPECT_EQ(log.find("\"fixture/values\".10"), std::string::npos) << log;
}

TEST_F(AgentxTest, RefusedSetsNameTheirReason) {
    // An item larger than a MAIL_SET can fill.
    write_object({"fixture/long", {}, {{"text", REG_TYPE_STRING, REG_ACCESS_RDWR, REG_STATE_ENABLED, 4000, "short"}}});
    struct Case {
        std::string oid, type, value, reason;
        bool agent_asked;
    } cases[] = {
        {item_oid("tavRegItemUnsigned", "fixture/values", 5), "u", "1", "notWritable", false},  // read-only
        {item_oid("tavRegItemUnsigned", "fixture/values", 6), "u", "1", "notWritable", false},  // disabled
        {item_oid("tavRegItemName", "fixture/values", 0), "s", "x", "notWritable", false},
        {item_oid("tavRegItemUnsigned", "fixture/values", 1), "u", "1", "noCreation", false},  // not its type
        {item_oid("tavRegItemUnsigned", "fixture/gone", 0), "u", "1", "noCreation", false},
        {item_oid("tavRegItemUnsigned", "fixture/values", 0), "i", "1", "wrongType", false},
        {item_oid("tavRegItemString", "fixture/values", 2), "s", "sixteen bytes!!!", "wrongLength", false},
        {item_oid("tavRegItemRaw", "fixture/values", 3), "x", "0102030405", "wrongLength", false},
        {item_oid("tavRegItemString", "fixture/long", 0), "s", std::string(1748, 'x'), "wrongLength", false},
        {item_oid("tavRegItemUnsigned", "fixture/values", 7), "u", "3", "commitFailed", true},  // agent says NAK
    };
    for (const Case &c : cases) {
        std::size_t before = sets().size();
        // -Ir: the manager's own checks of type and size are off, so the
        // peer is the one to refuse.
        auto set = snmp("snmpset", "private", {"-Ir", c.oid, c.type, c.value});
        EXPECT_NE(set.status, 0) << c.oid;
        EXPECT_NE((set.out + set.err).find(c.reason), std::string::npos) << c.oid << ": " << set.out << set.err;
        EXPECT_EQ(sets().size() > before, c.agent_asked) << c.oid;
    }
    // One byte less, with its zero byte, is the longest that goes out.
    EXPECT_EQ(snmp("snmpset", "private", {item_oid("tavRegItemString", "fixture/long", 0), "s", std::string(1747, 'y')})
                  .status,
              0);
    ASSERT_FALSE(sets().empty());
    EXPECT_EQ(sets().back().value, std::string(1747, 'y') + '\0');
    // What the agent refused is not shown as set.
    EXPECT_NE(snmp("snmpget", "public", {item_oid("tavRegItemUnsigned", "fixture/values", 7)}).out.find("Gauge32: 1"),
              std::string::npos);

    // A SET of several values fails whole: what the agent took before the
    // refusal is set back, and nothing after it is sent.
    std::string count = item_oid("tavRegItemUnsigned", "fixture/values", 0);
    std::string refuse = item_oid("tavRegItemUnsigned", "fixture/values", 7);
    struct Several {
        std::vector<std::string> args;
        std::vector<std::pair<uint32_t, uint32_t>> sent;  // item, value
    } several[] = {
        {{count, "u", "55", refuse, "u", "3"}, {{0, 55}, {7, 3}, {0, 42}}},
        {{refuse, "u", "3", count, "u", "56"}, {{7, 3}}},
    };
    for (const Several &c : several) {
        std::size_t before = sets().size();
        auto set = snmp("snmpset", "private", c.args);
        EXPECT_NE(set.err.find("commitFailed"), std::string::npos) << set.out << set.err;
        std::vector<SetSeen> seen = sets();
        std::vector<std::pair<uint32_t, uint32_t>> sent;
        for (std::size_t i = before; i < seen.size(); ++i) {
            uint32_t value = 0;
            std::memcpy(&value, seen[i].value.data(), std::min<std::size_t>(seen[i].value.size(), 4));
            sent.emplace_back(seen[i].item, value);
        }
        EXPECT_EQ(sent, c.sent) << c.args[0];
        EXPECT_NE(snmp("snmpget", "public", {count}).out.find("Gauge32: 42"), std::string::npos);
    }
}

TEST_F(AgentxTest, TrapsBecomeNotificationsWithTheNamedItems) {
    send_to_peer(trap_message("fixture/values", {}, {0, 2, 99}, "Trap-ID=7\n\nload high", 7));
    std::string log = wait_for_trap("tavRegNotifications.7");
    EXPECT_NE(log.find("= OID: TAV-REGISTRY-MIB::tavRegNotifications.7\t"), std::string::npos) << log;
    EXPECT_NE(log.find("tavRegTrapText.0 = STRING: Trap-ID=7"), std::string::npos) << log;
    EXPECT_NE(log.find("load high"), std::string::npos) << log;
    EXPECT_NE(log.find("tavRegTrapObjectName.1 = STRING: fixture/values"), std::string::npos) << log;
    EXPECT_NE(log.find("tavRegItemUnsigned.\"fixture/values\".0 = Gauge32: 42"), std::string::npos) << log;
    EXPECT_NE(log.find("tavRegItemString.\"fixture/values\".2 = STRING: hello"), std::string::npos) << log;
    EXPECT_EQ(log.find(".99 ="), std::string::npos) << "a number past the items gives no binding";

    // An indexed object, then a trap without object: trap id 1 is tavRegTrap.
    send_to_peer(trap_message("fixture/row.3.-1", {3, -1}, {0}, "Trap-ID=8\n\nrow", 8));
    log = wait_for_trap("tavRegNotifications.8");
    EXPECT_NE(log.find("tavRegTrapObjectIndex.1 = STRING: 3.-1"), std::string::npos) << log;
    EXPECT_NE(log.find("tavRegItemSigned.\"fixture/row.3.-1\".0 = INTEGER: 12"), std::string::npos) << log;
    send_to_peer(trap_message("", {}, {}, "Trap-ID=1\n\nplain", 1));
    log = wait_for_trap("= OID: TAV-REGISTRY-MIB::tavRegTrap\t");
    // Every object its definition lists, though the agent named none: empty.
    std::size_t at = log.find("= OID: TAV-REGISTRY-MIB::tavRegTrap\t");
    std::string plain = log.substr(at);  // the last trap; its text spans lines
    EXPECT_NE(plain.find("plain"), std::string::npos) << plain;
    EXPECT_NE(plain.find("tavRegTrapObjectName.1 = STRING: \t"), std::string::npos) << plain;
    EXPECT_NE(plain.find("tavRegTrapObjectIndex.1 = STRING: "), std::string::npos) << plain;
}

TEST_F(AgentxTest, CompoundTrapNamesEveryObject) {
    std::string text = "Trap-ID=9\n\ntwo objects";
    ObjectBlock first{}, second{};
    std::strcpy(first.name, "fixture/values");
    first.trap_id = second.trap_id = 9;
    first.count = 1;
    first.length = sizeof(ObjectBlock) + 4;
    std::strcpy(second.name, "fixture/row.3.-1");
    second.index[0] = 3;
    second.index[1] = static_cast<uint32_t>(-1);
    second.index_count = 2;
    second.count = 1;
    second.length = sizeof(ObjectBlock) + 4;
    CompoundTrapMessage head{};
    head.header.cmd = MAIL_COMPOUND_TRAP;
    head.object_count = 2;
    head.varbind_total = 2;
    std::string bytes(reinterpret_cast<char *>(&head), sizeof head);
    uint32_t item_four = 4, item_zero = 0;
    bytes.append(reinterpret_cast<char *>(&first), sizeof first).append(reinterpret_cast<char *>(&item_four), 4);
    bytes.append(reinterpret_cast<char *>(&second), sizeof second).append(reinterpret_cast<char *>(&item_zero), 4);
    bytes += text;
    bytes.append(13, '\0');
    send_to_peer(std::vector<unsigned char>(bytes.begin(), bytes.end()));
    std::string log = wait_for_trap("tavRegNotifications.9");
    EXPECT_NE(log.find("tavRegTrapObjectName.1 = STRING: fixture/values"), std::string::npos) << log;
    EXPECT_NE(log.find("tavRegItemOid.\"fixture/values\".4 = OID:"), std::string::npos) << log;
    EXPECT_NE(log.find("tavRegTrapObjectName.2 = STRING: fixture/row.3.-1"), std::string::npos) << log;
    EXPECT_NE(log.find("tavRegItemSigned.\"fixture/row.3.-1\".0 = INTEGER: 12"), std::string::npos) << log;

    // A compound trap whose counts run past its bytes is dropped; the peer
    // goes on with the next trap.
    CompoundTrapMessage bad{};
    bad.header.cmd = MAIL_COMPOUND_TRAP;
    bad.object_count = 1000;
    std::vector<unsigned char> lie(sizeof bad + 300, 0);
    std::memcpy(lie.data(), &bad, sizeof bad);
    send_to_peer(lie);
    // So is a MAIL_TRAP whose varbind count does.
    auto long_count = trap_message("fixture/values", {}, {0}, "Trap-ID=11\n\ncut", 11);
    uint32_t huge = 100000;
    std::memcpy(long_count.data() + offsetof(TrapMessage, object) + offsetof(ObjectBlock, count), &huge, 4);
    send_to_peer(long_count);
    send_to_peer(trap_message("", {}, {}, "Trap-ID=10\n\nafter", 10));
    log = wait_for_trap("tavRegNotifications.10");
    EXPECT_NE(log.find("after"), std::string::npos);
    EXPECT_EQ(log.find("tavRegNotifications.11"), std::string::npos) << log;
    EXPECT_TRUE(peer_.running());
}

// Mail past the peer's limit is cut in the queue: the peer says so, as
// without --agentx, and makes no notification of what is left of it.
TEST_F(AgentxTest, MailCutToThePeersLimitIsReportedAndNotForwarded) {
    // Beyond the queue's default limits; the sandbox's private queue
    // namespace lets the test raise them.
    write_file("/proc/sys/kernel/msgmax", "200000");
    write_file("/proc/sys/kernel/msgmnb", "200000");
    msqid_ds attributes{};
    ASSERT_EQ(msgctl(queue_, IPC_STAT, &attributes), 0);
    attributes.msg_qbytes = 200000;
    ASSERT_EQ(msgctl(queue_, IPC_SET, &attributes), 0);
    send_to_peer(trap_message("", {}, {}, "Trap-ID=12\n\n" + std::string(70000, 'x'), 12));
    send_to_peer(trap_message("", {}, {}, "Trap-ID=13\n\nafter", 13));
    std::string log = wait_for_trap("tavRegNotifications.13");
    EXPECT_EQ(log.find("tavRegNotifications.12"), std::string::npos) << log.substr(0, 2000);
    EXPECT_NE(
        read_file(kWork + "/peer.log").find("malformed pid=" + kAgentPid + " cmd=TRAP: longer than 65536 bytes, cut"),
        std::string::npos)
        << read_file(kWork + "/peer.log");
}

// A trap that comes in while a SET waits for its agent is still forwarded
// when the peer is stopped before it has handed the trap on.
TEST_F(AgentxTest, TrapTakenJustBeforeTheStopIsForwarded) {
    std::thread setter([] {
        snmp("snmpset", "private", {item_oid("tavRegItemUnsigned", "fixture/values", 8), "u", "3"});
    });
    ASSERT_TRUE(wait_until([&] { return !sets().empty(); }));  // the peer now waits for the silent agent
    // The SET for the silent agent stays in the queue; the trap is taken off
    // it by the peer's receiver.
    const auto waiting = [&] {
        msqid_ds attributes{};
        return msgctl(queue_, IPC_STAT, &attributes) == 0 ? attributes.msg_qnum : msgqnum_t{~0UL};
    };
    const msgqnum_t before = waiting();
    send_to_peer(trap_message("", {}, {}, "Trap-ID=14\n\nat the end", 14));
    ASSERT_TRUE(wait_until([&] { return waiting() == before; }));
    EXPECT_EQ(peer_.stop(), 0);
    setter.join();
    std::string log = wait_for_trap("tavRegNotifications.14");
    EXPECT_NE(log.find("at the end"), std::string::npos) << log << read_file(kWork + "/peer.log");
    // A running peer again for TearDown.
    peer_.start({TAVPEER_PATH, "serve", "--agentx", kSocket}, kWork + "/peer.log");
    EXPECT_TRUE(wait_until([] {
        std::string output = read_file(kWork + "/peer.log");
        return output.find("ready queue=", output.find("stopped (")) != std::string::npos;
    }));
}

// Traps still in the queue when the peer is told to stop become notifications
// before it goes: here the peer, held with SIGSTOP, could take none of them
// before the stop.
TEST_F(AgentxTest, TrapsLeftInTheQueueAtTheStopAreForwarded) {
    ASSERT_EQ(kill(peer_.pid(), SIGSTOP), 0);
    for (uint32_t id : {15, 16, 17})
        send_to_peer(trap_message("", {}, {}, "Trap-ID=" + std::to_string(id) + "\n\nleft", id));
    ASSERT_EQ(kill(peer_.pid(), SIGTERM), 0);
    ASSERT_EQ(kill(peer_.pid(), SIGCONT), 0);
    EXPECT_EQ(peer_.stop(), 0);
    for (const char *id : {"15", "16", "17"})
        EXPECT_NE(
            wait_for_trap(std::string("tavRegNotifications.") + id).find(std::string("tavRegNotifications.") + id),
            std::string::npos)
            << read_file(kWork + "/peer.log");
    peer_.start({TAVPEER_PATH, "serve", "--agentx", kSocket}, kWork + "/peer.log");
    EXPECT_TRUE(wait_until([] {
        std::string log = read_file(kWork + "/peer.log");
        return log.find("ready queue=", log.find("stopped (")) != std::string::npos;
    }));
}

TEST_F(AgentxTest, SnmpdRestartedUnderTheRunningPeer) {
    snmpd_.stop();
    EXPECT_NE(snmp("snmpget", "public", {"-t1", item_oid("tavRegItemName", "fixture/values", 0)}).status, 0);
    start_snmpd();
    EXPECT_TRUE(registered()) << read_file(kWork + "/peer.log");
    EXPECT_TRUE(peer_.running());
}

// How often text occurs in log from position from on.
std::size_t occurrences(const std::string &log, const std::string &text, std::size_t from = 0) {
    std::size_t count = 0;
    for (std::size_t at = log.find(text, from); at != std::string::npos; at = log.find(text, at + 1)) ++count;
    return count;
}

// While snmpd is away the subagent tries to reach it at every ping interval
// (a second here); the log says its absence once, at the first failure or
// when the master drops the connection, and its return once, not a line at
// every try. Net-SNMP's debug line for each try ("opening session") shows
// the tries.
TEST_F(AgentxTest, MasterAbsenceAndReturnAreSaidOnceEach) {
    const std::string log_path = kWork + "/peer.log";
    const std::string attempt = "agentx/subagent: opening session...";
    const std::string failure = "Warning: Failed to connect to the agentx master agent (" + kSocket + ")";
    const std::string connected = "AgentX subagent connected", lost = "AgentX master disconnected us";
    ASSERT_EQ(peer_.stop(), 0);
    snmpd_.stop();
    write_file(kWork + "/snmp.conf", "doDebugging 1\ndebugTokens agentx/subagent\n");
    const std::size_t start = read_file(log_path).size();
    peer_.start({TAVPEER_PATH, "serve", "--agentx", kSocket}, log_path);
    auto tries_since = [&](std::size_t from, std::size_t count) {
        return wait_until([&] { return occurrences(read_file(log_path), attempt, from) >= count; });
    };
    ASSERT_TRUE(tries_since(start, 3)) << read_file(log_path).substr(start);
    std::string log = read_file(log_path);
    EXPECT_EQ(occurrences(log, failure, start), 1u) << log.substr(start);

    start_snmpd();
    ASSERT_TRUE(registered()) << read_file(log_path).substr(start);
    snmpd_.stop();
    ASSERT_TRUE(wait_until([&] { return occurrences(read_file(log_path), lost, start) == 1; }))
        << read_file(log_path).substr(start);
    const std::size_t gone = read_file(log_path).rfind(lost);
    ASSERT_TRUE(tries_since(gone, 3)) << read_file(log_path).substr(start);
    start_snmpd();
    ASSERT_TRUE(registered()) << read_file(log_path).substr(start);
    log = read_file(log_path);
    EXPECT_EQ(occurrences(log, failure, start), 1u) << log.substr(start);
    EXPECT_EQ(occurrences(log, lost, start), 1u) << log.substr(start);
    EXPECT_EQ(occurrences(log, connected, start), 2u) << log.substr(start);
}

// Takes every message that waits for mailbox off the queue; their sequence
// numbers, in order.
std::vector<uint32_t> take_mail_for(int queue, int64_t mailbox) {
    std::vector<uint32_t> seqs;
    std::vector<unsigned char> buffer(8 + 65536);
    while (msgrcv(queue, buffer.data(), 65536, mailbox, IPC_NOWAIT) >= 0) {
        MailHeader header;
        std::memcpy(&header, buffer.data(), sizeof header);
        seqs.push_back(header.seq_id);
    }
    return seqs;
}

// An agent killed without cleaning up leaves files that name its mailbox. A
// SET of its items is refused before anything is sent: no request waits in
// the queue for a process that will never take it.
TEST_F(AgentxTest, SetForAnAgentThatDiedIsRefusedBeforeAnythingIsSent) {
    Daemon agent({TEST_AGENT_PATH, "-f"}, kWork + "/agent.log");
    const pid_t pid = agent.pid();
    ASSERT_TRUE(wait_until([&] {
        return read_file(kWork + "/peer.log").find("connect pid=" + std::to_string(pid)) != std::string::npos;
    })) << read_file(kWork + "/peer.log");
    kill(pid, SIGKILL);
    EXPECT_EQ(agent.stop(), 128 + SIGKILL);

    auto set = snmp("snmpset", "private", {item_oid("tavRegItemUnsigned", "testagent/values", 0), "u", "5"});
    EXPECT_NE(set.err.find("resourceUnavailable"), std::string::npos) << set.out << set.err;
    EXPECT_TRUE(take_mail_for(queue_, pid).empty());
}

// An agent that lives but takes no mail (hung) leaves the first SET
// unanswered: the peer takes that request back, leaving the rest of the
// mailbox as it was, and from then on refuses the agent's SETs at once, with
// nothing sent but one ping at a time, until the agent shows life again: here
// its registry file rewritten, after which it is asked again. Requests never
// pile up until the queue is full, and SETs to the other agents go on.
TEST_F(AgentxTest, AHungAgentIsAskedOnceThenRefusedAtOnceUntilItShowsLife) {
    Daemon hung({"sleep", "600"}, kWork + "/hung.out");
    ObjectFixture stuck{"fixture/stuck",
                        {},
                        {{"count", REG_TYPE_UNSIGNED, REG_ACCESS_RDWR, REG_STATE_ENABLED, 4, u32_bytes(1)}},
                        hung.pid()};
    write_object(stuck);
    // Room for a command waiting in the hung agent's mailbox and two SETs.
    msqid_ds attributes{};
    ASSERT_EQ(msgctl(queue_, IPC_STAT, &attributes), 0);
    attributes.msg_qbytes = 800;
    ASSERT_EQ(msgctl(queue_, IPC_SET, &attributes), 0);
    std::vector<unsigned char> waiting(8 + MAIL_REPLY_LEN, 0);
    MailHeader header{};
    header.mtype = hung.pid();
    header.dest_mbox = queue_;
    header.src_mbox = 1;
    header.seq_id = 4242;
    header.cmd = MAIL_PING;
    std::memcpy(waiting.data(), &header, sizeof header);
    ASSERT_EQ(msgsnd(queue_, waiting.data(), MAIL_REPLY_LEN, IPC_NOWAIT), 0);

    const std::string count = item_oid("tavRegItemUnsigned", "fixture/stuck", 0);
    auto first = snmp("snmpset", "private", {count, "u", "7"});
    EXPECT_NE(first.err.find("undoFailed"), std::string::npos) << first.out << first.err;
    for (int i = 0; i < 4; ++i) {
        auto set = snmp("snmpset", "private", {count, "u", "7"});
        EXPECT_NE(set.err.find("resourceUnavailable"), std::string::npos) << i << ": " << set.out << set.err;
    }
    EXPECT_NE(
        snmp("snmpget", "public", {item_oid("tavRegAgentAnswering", "fixture/stuck", 0)}).out.find("notAnswering"),
        std::string::npos);
    EXPECT_EQ(snmp("snmpset", "private", {item_oid("tavRegItemUnsigned", "fixture/values", 0), "u", "9"}).status, 0);
    // What waited before, and at most the peer's one ping, above SET's numbers.
    std::vector<uint32_t> left = take_mail_for(queue_, hung.pid());
    ASSERT_FALSE(left.empty());
    EXPECT_EQ(left[0], 4242u);
    EXPECT_LE(left.size(), 2u);
    for (std::size_t i = 1; i < left.size(); ++i) EXPECT_GE(left[i], 0x80000000u);

    write_object(stuck);
    auto again = snmp("snmpset", "private", {count, "u", "8"});
    EXPECT_NE(again.err.find("undoFailed"), std::string::npos) << again.out << again.err;
}

// The health column and the SETs of a real agent stopped with SIGSTOP: not
// answering and refused at once (nothing applied) while it stands, answering
// and set again once it runs.
TEST_F(AgentxTest, StoppedAgentIsRefusedAtOnceAndUsableOnceContinued) {
    Daemon agent({TEST_AGENT_PATH, "-f"}, kWork + "/agent.log");
    const std::string pid = std::to_string(agent.pid());
    ASSERT_TRUE(wait_until([&] {
        return read_file(kWork + "/peer.log").find("connect pid=" + pid) != std::string::npos;
    })) << read_file(kWork + "/peer.log");
    const std::string count = item_oid("tavRegItemUnsigned", "testagent/values", 0);
    const std::string answering = item_oid("tavRegAgentAnswering", "testagent/values", 0);
    EXPECT_NE(snmp("snmpget", "public", {answering}).out.find("INTEGER: answering(1)"), std::string::npos);

    ASSERT_EQ(kill(agent.pid(), SIGSTOP), 0);
    ASSERT_TRUE(wait_until([&] { return tavtest::stopped(agent.pid()); }));
    EXPECT_NE(snmp("snmpget", "public", {answering}).out.find("notAnswering(0)"), std::string::npos);
    auto refused = snmp("snmpset", "private", {count, "u", "31"});
    EXPECT_NE(refused.err.find("resourceUnavailable"), std::string::npos) << refused.out << refused.err;

    ASSERT_EQ(kill(agent.pid(), SIGCONT), 0);
    // The ping the refused SET sent is in its mailbox: its answer is the event.
    EXPECT_TRUE(wait_until([&] {
        return snmp("snmpget", "public", {answering}).out.find("answering(1)") != std::string::npos;
    })) << read_file(kWork + "/peer.log");
    EXPECT_NE(snmp("snmpget", "public", {count}).out.find("Gauge32: 0"), std::string::npos) << "nothing applied";
    EXPECT_EQ(snmp("snmpset", "private", {count, "u", "32"}).status, 0);
    EXPECT_NE(snmp("snmpget", "public", {count}).out.find("Gauge32: 32"), std::string::npos);
    // Its answers to the peer's pings go to no one else: the peer prints none.
    EXPECT_EQ(read_file(kWork + "/peer.log").find("reply pid=" + pid), std::string::npos)
        << read_file(kWork + "/peer.log");
}

// Eight managers SET items of a stopped agent while snmpd is asked for its
// own sysUpTime.0 and for registry values: every GET is answered (each SET is
// refused at once, so no SET holds snmpd), and the agent takes SETs again once
// it is continued. (bench/set_storm_bench measures the reply times.)
TEST_F(AgentxTest, SetStormForAStoppedAgentLeavesGetsAnswered) {
    Daemon agent({TEST_AGENT_PATH, "-f"}, kWork + "/agent.log");
    const std::string pid = std::to_string(agent.pid());
    ASSERT_TRUE(wait_until([&] {
        return read_file(kWork + "/peer.log").find("connect pid=" + pid) != std::string::npos;
    })) << read_file(kWork + "/peer.log");
    const std::string count = item_oid("tavRegItemUnsigned", "testagent/values", 0);
    ASSERT_EQ(kill(agent.pid(), SIGSTOP), 0);
    ASSERT_TRUE(wait_until([&] { return tavtest::stopped(agent.pid()); }));
    std::atomic<bool> storming = true;
    std::atomic<int> refused = 0;
    std::vector<std::thread> managers;
    for (int m = 0; m < 8; ++m)
        managers.emplace_back([&, m] {
            for (int i = 0; i < 10; ++i) {
                auto set = snmp("snmpset", "private", {"-t1", count, "u", std::to_string(100 * m + i)});
                refused += set.err.find("resourceUnavailable") != std::string::npos;
            }
        });
    std::thread watcher([&] {
        for (auto &manager : managers) manager.join();
        storming = false;
    });
    int gets = 0;
    while (storming) {
        // One second and no retry: a GET held behind a waiting SET times out.
        auto got =
            snmp("snmpget", "public", {"-t1", "1.3.6.1.2.1.1.3.0", item_oid("tavRegItemName", "testagent/values", 0)});
        EXPECT_EQ(got.status, 0) << got.out << got.err;
        EXPECT_NE(got.out.find("STRING: count"), std::string::npos) << got.out << got.err;
        ++gets;
    }
    watcher.join();
    EXPECT_GT(gets, 0);
    EXPECT_EQ(refused, 80);
    ASSERT_EQ(kill(agent.pid(), SIGCONT), 0);
    EXPECT_TRUE(wait_until([&] { return snmp("snmpset", "private", {count, "u", "5"}).status == 0; }));
    EXPECT_NE(snmp("snmpget", "public", {count}).out.find("Gauge32: 5"), std::string::npos);
}

// The whole chain with a real agent: SETs go through the library's mail loop
// into the agent's record, and the agent's own trap comes out of snmpd.
TEST_F(AgentxTest, RealAgentTakesSetsAndRaisesTraps) {
    Daemon agent({TEST_AGENT_PATH, "-f"}, kWork + "/agent.log");
    std::string pid = std::to_string(agent.pid());
    ASSERT_TRUE(wait_until([&] {
        return read_file(kWork + "/peer.log").find("connect pid=" + pid) != std::string::npos;
    })) << read_file(kWork + "/peer.log");
    std::string count = item_oid("tavRegItemUnsigned", "testagent/values", 0);
    std::string label = item_oid("tavRegItemString", "testagent/values", 2);
    EXPECT_NE(snmp("snmpget", "public", {item_oid("tavRegItemMailbox", "testagent/values", 0)}).out.find(pid),
              std::string::npos);
    EXPECT_EQ(snmp("snmpset", "private", {count, "u", "17", label, "s", "from snmp"}).status, 0);
    auto got = snmp("snmpget", "public", {count, label});
    EXPECT_NE(got.out.find("Gauge32: 17"), std::string::npos) << got.out;
    EXPECT_NE(got.out.find("STRING: from snmp"), std::string::npos) << got.out;
    // A raw value shorter than the item goes over its first bytes, as the
    // agent takes it.
    std::string blob = item_oid("tavRegItemRaw", "testagent/values", 3);
    EXPECT_EQ(snmp("snmpset", "private", {blob, "x", "01020304"}).status, 0);
    auto shorter = snmp("snmpset", "private", {blob, "x", "A1B2"});
    EXPECT_EQ(shorter.status, 0) << shorter.out << shorter.err;
    got = snmp("snmpget", "public", {blob});
    EXPECT_NE(got.out.find("Hex-STRING: A1 B2 03 04"), std::string::npos) << got.out;

    // The trigger item's handler raises trap 7 naming items 0, 1 and 2.
    EXPECT_EQ(snmp("snmpset", "private", {item_oid("tavRegItemUnsigned", "testagent/values", 7), "u", "5"}).status, 0);
    std::string log = wait_for_trap("tavRegNotifications.7");
    EXPECT_NE(log.find("trigger 5"), std::string::npos) << log;
    EXPECT_NE(log.find("tavRegItemUnsigned.\"testagent/values\".0 = Gauge32: 17"), std::string::npos) << log;
    EXPECT_NE(log.find("tavRegItemString.\"testagent/values\".2 = STRING: from snmp"), std::string::npos) << log;

    // With SETs disabled in the agent, it answers NAK: the SET fails and
    // nothing changes.
    auto off = run({TAVPEER_PATH, "setstate", pid, "0"});
    EXPECT_EQ(off.out, "NAK: sets disabled\n") << off.err;  // the agent answers a disable with NAK
    auto refused = snmp("snmpset", "private", {count, "u", "18"});
    EXPECT_NE(refused.err.find("commitFailed"), std::string::npos) << refused.out << refused.err;
    EXPECT_NE(snmp("snmpget", "public", {count}).out.find("Gauge32: 17"), std::string::npos);
}

// ---------------------------------------------------------------------------
// Prometheus: Debian's prometheus-snmp-exporter with the module that tavpeer
// ships, scraping hostwatch through snmpd and the peer.

constexpr int kExporterPort = 9116;
const std::string kScrape = "/snmp?module=tav_registry&target=127.0.0.1:1161";

// The body of an HTTP GET of path from the exporter; empty when it cannot be had.
std::string http_get(const std::string &path) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return "";
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(kExporterPort);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string reply;
    if (connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0) {
        std::string request = "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
        if (write(fd, request.data(), request.size()) == static_cast<ssize_t>(request.size())) {
            char chunk[65536];
            for (ssize_t got; (got = read(fd, chunk, sizeof chunk)) > 0;)
                reply.append(chunk, static_cast<std::size_t>(got));
        }
    }
    close(fd);
    std::size_t body = reply.find("\r\n\r\n");
    return body == std::string::npos ? "" : reply.substr(body + 4);
}

// One sample of the exposition text: its labels and its value.
struct Sample {
    std::map<std::string, std::string> labels;
    double value = 0;
};

// Samples by metric name; lines the exporter writes, `name{a="x",b="y"} 1`.
std::multimap<std::string, Sample> parse_metrics(const std::string &text) {
    std::multimap<std::string, Sample> out;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        at = end + 1;
        if (line.empty() || line[0] == '#') continue;
        Sample sample;
        std::size_t i = line.find_first_of("{ ");
        std::string name = line.substr(0, i);
        if (i != std::string::npos && line[i] == '{') {
            ++i;
            while (i < line.size() && line[i] != '}') {
                std::size_t eq = line.find('=', i);
                std::string key = line.substr(i, eq - i), value;
                for (i = eq + 2; i < line.size() && line[i] != '"'; ++i) {
                    if (line[i] == '\\' && i + 1 < line.size()) ++i;
                    value += line[i];
                }
                sample.labels[key] = value;
                i += line[i + 1] == ',' ? 2 : 1;
            }
            ++i;
        }
        sample.value = std::strtod(line.c_str() + i, nullptr);
        out.emplace(name, sample);
    }
    return out;
}

class PrometheusTest : public AgentxTest {
protected:
    void SetUp() override {
        AgentxTest::SetUp();
        if (HasFatalFailure()) return;
        agent_.start({HOSTWATCH_PATH, "-f", "-i", "1"}, kWork + "/hostwatch.log");
        ASSERT_TRUE(wait_until([&] {
            return read_file(kWork + "/peer.log").find("connect pid=" + std::to_string(agent_.pid())) !=
                   std::string::npos;
        })) << read_file(kWork + "/peer.log");
        exporter_.start({"prometheus-snmp-exporter", "--config.file=" TAV_PROMETHEUS_MODULE,
                         "--web.listen-address=127.0.0.1:" + std::to_string(kExporterPort)},
                        kWork + "/exporter.log");
        ASSERT_TRUE(wait_until([] { return !http_get("/").empty(); })) << read_file(kWork + "/exporter.log");
    }

    std::multimap<std::string, Sample> scrape() { return parse_metrics(http_get(kScrape)); }

    // The sample of metric for item of object, or none.
    static std::optional<Sample> find(const std::multimap<std::string, Sample> &samples, const std::string &metric,
                                      const std::string &object, unsigned item) {
        auto [from, to] = samples.equal_range(metric);
        for (auto at = from; at != to; ++at) {
            const auto &labels = at->second.labels;
            auto name = labels.find("tavRegObjectName"), index = labels.find("tavRegItemIndex");
            if (name != labels.end() && index != labels.end() && name->second == object &&
                index->second == std::to_string(item))
                return at->second;
        }
        return std::nullopt;
    }

    // hostwatch's objects as its files hold them now.
    static std::vector<RegistryObject *> hostwatch_objects() {
        std::vector<RegistryObject *> out;
        std::string dir = std::string(REGISTRY_DIR) + "/hostwatch";
        if (DIR *listing = opendir(dir.c_str())) {
            while (dirent *entry = readdir(listing))
                if (entry->d_name[0] != '.')
                    if (RegistryObject *object = get_obj((dir + "/" + entry->d_name).c_str())) out.push_back(object);
            closedir(listing);
        }
        return out;
    }

    static uint32_t number(RegistryObject *object, unsigned item) {
        uint32_t value = 0;
        std::memcpy(&value, reinterpret_cast<char *>(&object->items[item]) + object->items[item].data_offset, 4);
        return value;
    }

    // Item item of object as the file holds it now.
    static uint32_t file_number(const std::string &object, unsigned item) {
        RegistryObject *read = get_obj((std::string(REGISTRY_DIR) + "/" + object).c_str());
        uint32_t value = read != nullptr ? number(read, item) : 0;
        free(read);
        return value;
    }

    // Whether every row of hostwatch's objects says answering.
    bool hostwatch_answering(double wanted) {
        auto samples = scrape();
        auto [from, to] = samples.equal_range("tavRegAgentAnswering");
        int rows = 0;
        for (auto at = from; at != to; ++at) {
            if (at->second.labels["tavRegObjectBase"].rfind("hostwatch/", 0) != 0) continue;
            ++rows;
            if (at->second.value != wanted) return false;
        }
        return rows > 0;
    }

    Daemon agent_, exporter_;
};

// Every item of hostwatch is a series with its object's name in two parts and
// its item's name; the numbers with their values, the agent answering and
// its file's age beside them.
TEST_F(PrometheusTest, EveryItemIsASeriesWithItsNamesAndValue) {
    auto samples = scrape();
    std::vector<RegistryObject *> objects = hostwatch_objects();
    ASSERT_GE(objects.size(), 4u);
    const char *const types[] = {"unsigned", "signed", "string", "raw", "oid"};
    for (RegistryObject *object : objects) {
        const std::string name = object->name;
        const bool indexed = object->index_count > 0;
        const std::string base = indexed ? name.substr(0, name.rfind('.')) : name;
        const std::string instance = indexed ? std::to_string(object->index[0]) : "";
        for (unsigned i = 0; i < object->item_count; ++i) {
            const RegistryItem &item = object->items[i];
            SCOPED_TRACE(name + " item " + std::to_string(i) + " " + item.name);
            auto info = find(samples, "tavRegItemType_info", name, i);
            ASSERT_TRUE(info);
            EXPECT_EQ(info->labels["tavRegItemName"], item.name);
            EXPECT_EQ(info->labels["tavRegObjectBase"], base);
            EXPECT_EQ(info->labels["tavRegObjectInstance"], instance);
            EXPECT_EQ(info->labels["tavRegItemType"], types[item.type]);
            EXPECT_EQ(info->value, 1);
            auto value = find(samples, "tavRegItemUnsigned", name, i);
            EXPECT_EQ(value.has_value(), item.type == REG_TYPE_UNSIGNED);
            // What does not change while hostwatch runs is shown as it is.
            const std::string fixed = item.name;
            if (value && (fixed == "cpus" || fixed == "total" || fixed == "threshold" || fixed == "swaptotal")) {
                EXPECT_EQ(value->value, number(object, i));
            }
            EXPECT_FALSE(find(samples, "tavRegItemString", name, i)) << "readings make no labels";
            auto answering = find(samples, "tavRegAgentAnswering", name, i);
            ASSERT_TRUE(answering);
            EXPECT_EQ(answering->value, 1);
            EXPECT_TRUE(find(samples, "tavRegObjectAge", name, i));
        }
        free(object);
    }
}

// A value the agent writes and one set through snmpd show at the next scrape;
// a stopped agent is not answering and its file ages; a killed one, whose
// files stay, is not answering either.
TEST_F(PrometheusTest, ChangesStoppedAndKilledAgentsShowAtTheNextScrape) {
    auto uptime = [&] {
        auto sample = find(scrape(), "tavRegItemUnsigned", "hostwatch/system", 0);
        return sample ? sample->value : -1.0;
    };
    const double seen = uptime();
    ASSERT_GE(seen, 0);
    ASSERT_TRUE(wait_until([&] { return file_number("hostwatch/system", 0) > seen; }));
    const uint32_t written = file_number("hostwatch/system", 0);
    EXPECT_GE(uptime(), written);

    ASSERT_EQ(snmp("snmpset", "private", {item_oid("tavRegItemUnsigned", "hostwatch/load", 5), "u", "4242"}).status, 0);
    auto threshold = find(scrape(), "tavRegItemUnsigned", "hostwatch/load", 5);
    ASSERT_TRUE(threshold);
    EXPECT_EQ(threshold->value, 4242);

    ASSERT_EQ(kill(agent_.pid(), SIGSTOP), 0);
    ASSERT_TRUE(wait_until([&] { return tavtest::stopped(agent_.pid()); }));
    EXPECT_TRUE(hostwatch_answering(0));
    auto age = [&] {
        auto sample = find(scrape(), "tavRegObjectAge", "hostwatch/system", 0);
        return sample ? sample->value : -1.0;
    };
    const double stopped_age = age();
    EXPECT_TRUE(wait_until([&] { return age() > stopped_age; })) << "the file ages while the agent stands";
    ASSERT_EQ(kill(agent_.pid(), SIGCONT), 0);
    EXPECT_TRUE(wait_until([&] { return hostwatch_answering(1); }));

    ASSERT_EQ(kill(agent_.pid(), SIGKILL), 0);
    EXPECT_EQ(agent_.stop(), 128 + SIGKILL);
    auto samples = scrape();
    EXPECT_TRUE(find(samples, "tavRegItemUnsigned", "hostwatch/system", 0)) << "its files are still there";
    EXPECT_TRUE(hostwatch_answering(0));
}

}  // namespace
