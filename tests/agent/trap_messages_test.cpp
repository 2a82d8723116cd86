// Trap messages as the peer receives them, byte for byte, and the delivery
// rules: peer present, peer absent (mail to root, pending list), traps disabled.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/msg.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "agent/peer_link.h"
#include "agent/signals.h"
#include "tavcommon.h"
#include "trap_expect.h"
#include "trap_peer.h"
#include "test_support.h"

using traptest::BlockView;
using traptest::compound_message;
using traptest::expect_mail;
using traptest::Expected;
using traptest::kNoObject;
using traptest::Mail;
using traptest::TestObject;
using traptest::trap_message;
using traptest::TrapPeer;

namespace {

// The log lines written during a test, also when /tmp is not writable.
class LogFile {
public:
    LogFile() { tavlogfp = std::fopen(path_, "w+"); }
    ~LogFile() {
        std::fclose(tavlogfp);
        tavlogfp = nullptr;
    }
    std::string text() {
        std::fflush(tavlogfp);
        return tavtest::read_file(path_);
    }

private:
    const char *path_ = "/var/tmp/trap-test.log";
};

int count_mail_files() {
    int n = 0;
    for (const auto &entry : std::filesystem::directory_iterator("/tmp"))
        n += entry.path().filename().string().rfind("mail.", 0) == 0;
    return n;
}

// /tmp becomes a tiny file system: read-only, or with room for a few bytes.
void mount_tmp(unsigned long flags, const char *options) {
    ASSERT_EQ(mount("tmpfs", "/tmp", "tmpfs", flags, options), 0) << std::strerror(errno);
}

// The identifier of a queue that no longer exists.
int64_t removed_queue() {
    int id = msgget(IPC_PRIVATE, 0600);
    EXPECT_GE(id, 0);
    EXPECT_EQ(zyn_delete(id), 0);
    return id;
}

class TrapTest : public ::testing::Test {
protected:
    void SetUp() override {
        agent_mbox = getpid();
        agentlog_init("trapper");
    }
    // The event of an accepted CONNECT: the link sends what it kept.
    void connect() { link.connected_to(peer.queue()); }
    std::vector<Mail> drain() {
        std::vector<Mail> all;
        while (auto mail = peer.receive(0)) all.push_back(std::move(*mail));
        return all;
    }
    TrapPeer peer;
    tav::PeerLink &link = tav::peer_link();  // absent, as at the start of a process
    TestObject disk{"agentT/disk.1.2", {1, 2}};
    TestObject fan{"agentT/fan.7", {7}};
    const std::string mails = "/var/tmp/mails";
};

TEST_F(TrapTest, SimpleAndFullFormsArriveByteForByte) {
    connect();
    uint32_t three[] = {4, 5, 0xfffffff0};
    TestObject long_name(std::string(60, 'n'), {});  // fills its field, no zero byte
    struct Case {
        const char *what;
        std::function<int()> raise;
        Expected want;
    } cases[] = {
        {"no object", [] { return send_trap(nullptr, nullptr, 0, "disk gone", 5); },
         trap_message(kNoObject, 5, {}, "disk gone")},
        {"object, 3 numbers", [&] { return send_trap(disk.get(), three, 3, "x", 7); },
         trap_message(disk.view, 7, {4, 5, 0xfffffff0}, "x")},
        {"count 2 without array", [&] { return send_trap(disk.get(), nullptr, 2, "t", 8); },
         trap_message(disk.named(), 8, {}, "t")},
        {"array with count 0", [&] { return send_trap(disk.get(), three, 0, "t", 9); },
         trap_message(disk.named(), 9, {}, "t")},
        {"negative count", [&] { return send_trap(disk.get(), three, -1, "t", 10); },
         trap_message(disk.named(), 10, {}, "t")},
        {"numbers without object", [&] { return send_trap(nullptr, three, 2, "t", 11); },
         trap_message(kNoObject, 11, {}, "t")},
        {"name without zero byte", [&] { return send_trap(long_name.get(), three, 1, "t", 12); },
         trap_message(long_name.view, 12, {4}, "t")},
        {"no text, negative id", [] { return send_trap(nullptr, nullptr, 0, nullptr, -2); },
         trap_message(kNoObject, -2, {}, "")},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(c.raise(), 0);
        std::vector<Mail> got = drain();
        ASSERT_EQ(got.size(), 1u);
        expect_mail(got[0], c.want, peer.queue());
    }
    // The documented example: 333 bytes, the text at byte 308.
    ASSERT_EQ(send_trap(disk.get(), three, 3, "x", 7), 0);
    std::vector<Mail> got = drain();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].length, 333u);
    EXPECT_EQ(got[0].text(308), "Trap-ID=7\n\nx");
    EXPECT_EQ(got[0].text(148), "agentT/disk.1.2");
}

TEST_F(TrapTest, CompoundFormsArriveByteForByte) {
    connect();
    uint32_t two[] = {21, 22}, one[] = {31};
    struct Case {
        const char *what;
        std::vector<TrapRef> entries;
        uint32_t extra;
        Expected want;
    } cases[] = {
        {"two objects with numbers",
         {{disk.get(), two, 2}, {fan.get(), one, 1}},
         0xa5a5a5a5,
         compound_message({{disk.view, {21, 22}}, {fan.view, {31}}}, 40, 0xa5a5a5a5, "hot")},
        {"an object with count 0",
         {{disk.get(), two, 2}, {fan.get(), one, 0}},
         1,
         compound_message({{disk.view, {21, 22}}, {fan.view, {}}}, 40, 1, "hot")},
        // Entries that could not be read through: no object, or a count without array.
        {"entry without object",
         {{nullptr, two, 2}, {fan.get(), one, 1}},
         0,
         compound_message({{kNoObject, {21, 22}}, {fan.view, {31}}}, 40, 0, "hot")},
        {"count without array",
         {{disk.get(), nullptr, 3}, {fan.get(), one, 1}},
         0,
         compound_message({{disk.view, {}}, {fan.view, {31}}}, 40, 0, "hot")},
        {"negative count",
         {{disk.get(), two, -4}, {fan.get(), one, 1}},
         0,
         compound_message({{disk.view, {}}, {fan.view, {31}}}, 40, 0, "hot")},
        // Otherwise the simple MAIL_TRAP named after the first entry's object.
        {"counts without arrays",
         {{disk.get(), nullptr, 2}, {fan.get(), nullptr, 1}},
         0,
         trap_message(disk.named(), 40, {}, "hot")},
        {"arrays without objects", {{nullptr, two, 2}, {nullptr, one, 1}}, 0, trap_message(kNoObject, 40, {}, "hot")},
        {"all counts 0", {{disk.get(), two, 0}}, 0, trap_message(disk.named(), 40, {}, "hot")},
        {"no entries", {}, 0, trap_message(kNoObject, 40, {}, "hot")},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(send_compound_trap_ex(c.entries.data(), static_cast<int>(c.entries.size()), "hot", 40, c.extra), 0);
        std::vector<Mail> got = drain();
        ASSERT_EQ(got.size(), 1u);
        expect_mail(got[0], c.want, peer.queue());
    }

    // send_compound_trap carries 0 as the extra word; a missing array of entries is no entries.
    TrapRef entries[] = {{disk.get(), two, 2}};
    ASSERT_EQ(send_compound_trap(entries, 1, "hot", 40), 0);
    ASSERT_EQ(send_compound_trap(nullptr, 3, "hot", 40), 0);
    std::vector<Mail> got = drain();
    ASSERT_EQ(got.size(), 2u);
    expect_mail(got[0], compound_message({{disk.view, {21, 22}}}, 40, 0, "hot"), peer.queue());
    expect_mail(got[1], trap_message(kNoObject, 40, {}, "hot"), peer.queue());
}

TEST_F(TrapTest, DisabledTrapsAreNeitherSentNorMailedNorKept) {
    traptest::install_mail_recorder(mails);
    uint32_t one[] = {1};
    TrapRef entries[] = {{disk.get(), one, 1}};
    auto raise_all = [&] {
        EXPECT_EQ(send_trap(disk.get(), one, 1, "a", 1), 0);
        EXPECT_EQ(send_compound_trap(entries, 1, "b", 2), 0);
        EXPECT_EQ(send_compound_trap_ex(entries, 1, "c", 3, 9), 0);
    };
    ASSERT_EQ(cfg_trap_state(-1), 0);
    raise_all();  // peer absent
    connect();
    raise_all();  // peer present
    EXPECT_TRUE(drain().empty());
    EXPECT_TRUE(traptest::recorded_mails(mails).empty());
    EXPECT_EQ(link.kept(), 0u);

    ASSERT_EQ(cfg_trap_state(0), 0);
    raise_all();
    EXPECT_EQ(drain().size(), 3u);
}

TEST_F(TrapTest, WithoutPeerTrapIsMailedToRootAndKeptForThePeer) {
    traptest::install_mail_recorder(mails);
    uint32_t three[] = {4, 5, 6};
    ASSERT_EQ(send_trap(disk.get(), three, 3, "x", 7), 0);

    std::vector<traptest::RecordedMail> sent = traptest::recorded_mails(mails);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].args, (std::vector<std::string>{"-s", "QX Agent Trap Alert", "root"}));
    EXPECT_EQ(sent[0].body, "Trap-ID=7\n\nx\n");
    EXPECT_EQ(sent[0].mode, "600");
    EXPECT_EQ(sent[0].name.rfind("/tmp/mail.", 0), 0u) << sent[0].name;
    EXPECT_EQ(sent[0].name.size(), std::string("/tmp/mail.XXXXXX").size());
    EXPECT_FALSE(tavtest::exists(sent[0].name));  // removed afterwards
    EXPECT_EQ(link.kept(), 1u);

    // While firstpoll is set nothing is mailed; the trap is still kept.
    firstpoll = 1;
    ASSERT_EQ(send_trap(nullptr, nullptr, 0, "quiet", 8), 0);
    EXPECT_EQ(traptest::recorded_mails(mails).size(), 1u);
    EXPECT_EQ(link.kept(), 2u);

    // A compound trap whose mail went out is not kept (firstpoll does not apply).
    TrapRef entries[] = {{disk.get(), three, 2}};
    ASSERT_EQ(send_compound_trap(entries, 1, "both", 9), 0);
    ASSERT_EQ(traptest::recorded_mails(mails).size(), 2u);
    EXPECT_EQ(traptest::recorded_mails(mails)[1].body, "Trap-ID=9\n\nboth\n");
    EXPECT_EQ(link.kept(), 2u);

    // The peer gets the kept traps in order, exactly as they would have been sent.
    connect();
    std::vector<Mail> got = drain();
    ASSERT_EQ(got.size(), 2u);
    expect_mail(got[0], trap_message(disk.view, 7, {4, 5, 6}, "x"), peer.queue());
    expect_mail(got[1], trap_message(kNoObject, 8, {}, "quiet"), peer.queue());
    EXPECT_EQ(link.kept(), 0u);
}

TEST_F(TrapTest, FailedMailIsReportedAndTheTrapKept) {
    traptest::install_mail_recorder(mails);
    LogFile log;
    uint32_t two[] = {21, 22};
    TrapRef entries[] = {{disk.get(), two, 2}};
    mount_tmp(MS_RDONLY, "size=64k");
    EXPECT_EQ(send_compound_trap(entries, 1, "lost mail", 3), -1);
    EXPECT_EQ(send_trap(nullptr, nullptr, 0, "lost too", 4), -1);
    EXPECT_EQ(link.kept(), 2u);
    std::string lines = log.text();
    EXPECT_NE(lines.find("send_mail: Can't open file: /tmp/mail."), std::string::npos) << lines;
    EXPECT_NE(lines.find(" (PEER3020)\n"), std::string::npos) << lines;

    connect();
    std::vector<Mail> got = drain();
    ASSERT_EQ(got.size(), 2u);
    expect_mail(got[0], compound_message({{disk.view, {21, 22}}}, 3, 0, "lost mail"), peer.queue());
    expect_mail(got[1], trap_message(kNoObject, 4, {}, "lost too"), peer.queue());
}

// Without a mailer installed the mail to root fails: the command is named
// once per process (not a shell's complaint at every trap), and every trap,
// the compound one included, is kept for the peer.
TEST_F(TrapTest, MissingMailerIsNamedOnceAndTheTrapsAreKept) {
    unlink("/usr/bin/mail");  // this sandbox's own /usr/bin
    ASSERT_FALSE(tavtest::exists("/bin/mail"));
    uint32_t one[] = {3};
    TrapRef entries[] = {{disk.get(), one, 1}};
    std::string err = tavtest::capture_fd(2, [&] {
        EXPECT_EQ(send_trap(nullptr, nullptr, 0, "a", 1), -1);
        EXPECT_EQ(send_compound_trap(entries, 1, "b", 2), -1);
        EXPECT_EQ(send_trap(nullptr, nullptr, 0, "c", 3), -1);
    });
    const std::string named =
        "WARNING: cannot run /bin/mail: No such file or directory; traps raised "
        "without a peer are not mailed to root\n";
    EXPECT_NE(err.find(named), std::string::npos) << err;
    EXPECT_EQ(err.find(named), err.rfind(named)) << "said more than once: " << err;
    EXPECT_EQ(err.find("sh: "), std::string::npos) << err;
    EXPECT_EQ(link.kept(), 3u);

    connect();
    std::vector<Mail> got = drain();
    ASSERT_EQ(got.size(), 3u);
    expect_mail(got[0], trap_message(kNoObject, 1, {}, "a"), peer.queue());
    expect_mail(got[1], compound_message({{disk.view, {3}}}, 2, 0, "b"), peer.queue());
    expect_mail(got[2], trap_message(kNoObject, 3, {}, "c"), peer.queue());
}

// A send that finds the queue gone, removed or replaced by a restarted peer,
// finds no peer: the connection is dropped and the trap goes the way of one
// raised without a peer (mailed and kept; a compound trap whose mail went out
// is not kept), reaching the next peer in order.
TEST_F(TrapTest, SendToAQueueThatIsGoneTakesTheWayOfNoPeer) {
    traptest::install_mail_recorder(mails);
    uint32_t one[] = {3};
    TrapRef entries[] = {{disk.get(), one, 1}};
    struct Case {
        const char *what;
        std::function<void()> lose;
    } cases[] = {
        {"removed", [&] { link.connected_to(removed_queue()); }},
        {"replaced",
         [&] {
             connect();
             peer.recreate();
         }},
    };
    size_t mailed = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        c.lose();
        ASSERT_TRUE(link.connected());
        EXPECT_EQ(send_trap(nullptr, nullptr, 0, c.what, 1), 0);
        EXPECT_EQ(peer_mbox, -1);
        EXPECT_EQ(link.state(), tav::LinkState::paused) << "the poll loop pauses after it";
        EXPECT_EQ(send_compound_trap(entries, 1, c.what, 2), 0);
        EXPECT_EQ(link.kept(), 1u);
        mailed += 2;
        EXPECT_EQ(traptest::recorded_mails(mails).size(), mailed);

        link.end_pause();
        connect();
        std::vector<Mail> got = drain();
        ASSERT_EQ(got.size(), 1u);
        expect_mail(got[0], trap_message(kNoObject, 1, {}, c.what), peer.queue());
    }
    // While the agent starts up nothing is mailed, as without a peer.
    firstpoll = 1;
    link.connected_to(removed_queue());
    EXPECT_EQ(send_trap(nullptr, nullptr, 0, "quiet", 3), 0);
    EXPECT_EQ(traptest::recorded_mails(mails).size(), mailed);
    EXPECT_EQ(link.kept(), 1u);
}

// A peer whose queue stays full is still there: the trap is kept for the next
// flush, nothing is mailed and the connection stays. A trap longer than the
// system lets any message be can never be sent and is refused.
TEST_F(TrapTest, FullQueueKeepsTheTrapAndOneTooLongForAnyIsRefused) {
    traptest::install_mail_recorder(mails);
    connect();
    peer.set_queue_bytes(100);
    EXPECT_EQ(send_trap(nullptr, nullptr, 0, "waits", 1), 0);
    EXPECT_EQ(link.kept(), 1u);
    EXPECT_EQ(peer_mbox, peer.queue());
    EXPECT_TRUE(link.connected());
    peer.set_queue_bytes(16384);
    EXPECT_EQ(send_trap(nullptr, nullptr, 0, "next", 2), 0);
    EXPECT_EQ(link.kept(), 0u);

    tavtest::write_file("/proc/sys/kernel/msgmax", "500\n");
    EXPECT_EQ(send_trap(nullptr, nullptr, 0, std::string(600, 'x').c_str(), 3), -1);
    EXPECT_EQ(link.kept(), 0u);
    EXPECT_EQ(peer_mbox, peer.queue());
    EXPECT_EQ(send_trap(nullptr, nullptr, 0, "after", 4), 0);
    EXPECT_TRUE(traptest::recorded_mails(mails).empty());
    std::vector<Mail> got = drain();
    ASSERT_EQ(got.size(), 3u);
    expect_mail(got[0], trap_message(kNoObject, 1, {}, "waits"), peer.queue());
    expect_mail(got[1], trap_message(kNoObject, 2, {}, "next"), peer.queue());
    expect_mail(got[2], trap_message(kNoObject, 4, {}, "after"), peer.queue());
}

// The times this thread gave up the processor of its own accord: every pause
// of a send that waits for room is one.
long voluntary_switches() {
    std::istringstream status(tavtest::read_file("/proc/thread-self/status"));
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0) return std::stol(line.substr(line.find(':') + 1));
    return -1;
}

// A queue that stays full costs one bounded wait per poll, not one per trap:
// once a send has run out of time, the traps after it in the same poll join
// the kept ones at once, in order. The next poll waits for room once again,
// and the traps go, in order, at the first flush that finds room.
TEST_F(TrapTest, QueueThatStaysFullCostsOneBoundedWaitPerPoll) {
    LogFile log;
    connect();
    peer.set_queue_bytes(100);
    link.poll_begins();
    long before = voluntary_switches();
    ASSERT_EQ(send_trap(nullptr, nullptr, 0, "t", 1), 0);
    long first = voluntary_switches() - before;
    EXPECT_GT(first, 5) << "the first send waited for room, pausing between its tries";
    before = voluntary_switches();
    for (int id = 2; id <= 10; ++id) ASSERT_EQ(send_trap(nullptr, nullptr, 0, "t", id), 0);
    link.poll_done();
    EXPECT_LT(voluntary_switches() - before, 3) << "later sends of the poll waited again";
    EXPECT_EQ(link.kept(), 10u);
    EXPECT_TRUE(link.connected());

    link.poll_begins();
    before = voluntary_switches();
    ASSERT_EQ(send_trap(nullptr, nullptr, 0, "t", 11), 0);
    EXPECT_GT(voluntary_switches() - before, 5) << "the next poll did not wait for room";
    EXPECT_EQ(link.kept(), 11u);
    std::string lines = log.text();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 2) << "one warning per bounded wait: " << lines;

    peer.set_queue_bytes(16384);
    link.poll_done();
    EXPECT_EQ(link.kept(), 0u);
    std::vector<Mail> got = drain();
    ASSERT_EQ(got.size(), 11u);
    for (int id = 1; id <= 11; ++id) EXPECT_EQ(got[id - 1].u32(208), static_cast<uint32_t>(id));
}

TEST_F(TrapTest, KeptTrapsAreNeverOvertakenByNewOnes) {
    firstpoll = 1;
    ASSERT_EQ(send_trap(nullptr, nullptr, 0, "a", 1), 0);  // kept while the peer is absent

    // The queue has no room during the flush after CONNECT (a log reopen
    // request ends each wait for it at once): the kept trap stays, and so
    // does a new trap raised meanwhile.
    peer.set_queue_bytes(100);
    tav::reopen_requested = 1;
    connect();
    ASSERT_EQ(link.kept(), 1u);
    uint32_t one[] = {3};
    TrapRef entries[] = {{disk.get(), one, 1}};
    EXPECT_EQ(send_compound_trap(entries, 1, "b", 2), 0);
    EXPECT_EQ(link.kept(), 2u);
    tav::reopen_requested = 0;

    // With room again, the next trap goes out after the kept ones.
    peer.set_queue_bytes(16384);
    ASSERT_EQ(send_trap(nullptr, nullptr, 0, "c", 3), 0);
    EXPECT_EQ(link.kept(), 0u);
    std::vector<Mail> got = drain();
    ASSERT_EQ(got.size(), 3u);
    expect_mail(got[0], trap_message(kNoObject, 1, {}, "a"), peer.queue());
    expect_mail(got[1], compound_message({{disk.view, {3}}}, 2, 0, "b"), peer.queue());
    expect_mail(got[2], trap_message(kNoObject, 3, {}, "c"), peer.queue());
}

TEST(SendMail, ShortWriteLeavesTheFileAndFails) {
    LogFile log;
    mount_tmp(0, "size=4k,mode=1777");
    std::string big(64 * 1024, 'y');
    EXPECT_EQ(send_mail("cat", big.c_str()), -1);
    std::string lines = log.text();
    EXPECT_NE(lines.find("send_mail: Can't write file: /tmp/mail."), std::string::npos) << lines;
    EXPECT_EQ(count_mail_files(), 1);
}

TEST(SendMail, CommandOutputIsDroppedAndTheFileRemoved) {
    // cat writes the whole text back: far more than the 80-byte output buffer.
    std::string text(5000, 'z');
    std::string out = tavtest::capture_fd(1, [&] { EXPECT_EQ(send_mail("cat", text.c_str()), 0); });
    EXPECT_EQ(out, "");
    EXPECT_EQ(count_mail_files(), 0);

    char *mail = format_unix_mail("abc");
    ASSERT_NE(mail, nullptr);
    EXPECT_STREQ(mail, "abc\n");
    free(mail);
}

}  // namespace
