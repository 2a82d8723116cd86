// The mailbox wrappers and the pending-trap list, in process.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/msg.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>

#include "agent/mailbox.h"
#include "agent/peer_link.h"
#include "agent/signals.h"
#include "tavcommon.h"
#include "test_peer.h"
#include "test_support.h"

using namespace tavtest;

namespace {

void on_signal(int) {}

// Installs handler for signal without restart, as the agent does.
void catch_without_restart(int signal_number) {
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigaction(signal_number, &action, nullptr);
}

bool has_sys_resource() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("CapEff:", 0) == 0) return ((std::stoull(line.substr(7), nullptr, 16) >> 24) & 1) != 0;
    return false;
}

struct QueueFixture : ::testing::Test {
    void SetUp() override {
        main_pid = getpid();
        agent_mbox = main_pid;
    }
    void TearDown() override { peer_mbox = -1; }
};

}  // namespace

TEST(SequenceNumbers, CountFromOneAndWrapAfterTwoToThe31) {
    tav::msg_seq_id = 0;
    EXPECT_EQ(next_msg_seq_id(), 1u);
    EXPECT_EQ(next_msg_seq_id(), 2u);
    tav::msg_seq_id = 0x7FFFFFFF;
    EXPECT_EQ(next_msg_seq_id(), 0x80000000u);
    EXPECT_EQ(next_msg_seq_id(), 1u);
}

TEST_F(QueueFixture, FindAndRemoveQueue) {
    EXPECT_EQ(zyn_find("qx Mistral_Peer"), -1);
    int64_t queue = zyn_msgget();
    ASSERT_GE(queue, 0);
    EXPECT_EQ(zyn_find("qx Mistral_Peer"), queue);
    EXPECT_EQ(zyn_find("anything"), queue);

    struct msqid_ds attributes;
    ASSERT_EQ(msgctl(static_cast<int>(queue), IPC_STAT, &attributes), 0);
    EXPECT_EQ(attributes.msg_perm.mode & 0777, 0600u);

    // A second msgget replaces the queue, with 4096 more bytes of room.
    int64_t second = -1;
    std::string err = capture_fd(2, [&] { second = zyn_msgget(); });
    ASSERT_GE(second, 0);
    EXPECT_NE(second, queue);
    ASSERT_EQ(msgctl(static_cast<int>(second), IPC_STAT, &attributes), 0);
    std::ifstream limit("/proc/sys/kernel/msgmnb");
    unsigned long mnb = 0;
    limit >> mnb;
    const std::string refused = "msgctl IPC_SET failed, errno = 1 (Operation not permitted); the byte limit stays " +
                                std::to_string(mnb) + ", as the kernel set it\n";
    if (has_sys_resource()) {
        EXPECT_EQ(attributes.msg_qbytes, mnb + 4096);
        EXPECT_EQ(err.find("IPC_SET"), std::string::npos) << err;
    } else {
        EXPECT_EQ(attributes.msg_qbytes, mnb);  // raising the limit takes CAP_SYS_RESOURCE
        EXPECT_NE(err.find(refused), std::string::npos) << err;
    }

    EXPECT_EQ(zyn_msgctl(second, 0), 0);
    EXPECT_EQ(zyn_find(""), second);
    EXPECT_EQ(zyn_msgctl(second, 1), 0);
    EXPECT_EQ(zyn_find(""), -1);
    EXPECT_EQ(zyn_delete(second), -1);
    EXPECT_EQ(zyn_msginit(), 0);
}

TEST_F(QueueFixture, ReceiveTakesOwnTypeAndTreatsSignalsAndEmptyAsNothing) {
    peer_mbox = zyn_msgget();
    ASSERT_GE(peer_mbox, 0);
    std::vector<unsigned char> buffer(8 + MAIL_MAX_BODY);
    EXPECT_EQ(zyn_msgrcv(agent_mbox, buffer.data(), MAIL_MAX_BODY, 1), 0);

    // Mail for the peer (type 1) and for the agent (its pid) are told apart.
    std::vector<unsigned char> mail = make_mail(MAIL_PING, 60);
    ASSERT_EQ(tav::send_msg(peer_mbox, MAIL_PING, mail.data(), 44, 5, 1), 0);
    ASSERT_EQ(tav::send_msg(peer_mbox, MAIL_ACK, mail.data(), 60, 6, main_pid), 0);
    EXPECT_EQ(zyn_msgrcv(agent_mbox, buffer.data(), MAIL_MAX_BODY, 1), 60);
    MailHeader header;
    memcpy(&header, buffer.data(), sizeof header);
    EXPECT_EQ(header.cmd, static_cast<uint64_t>(MAIL_ACK));
    EXPECT_EQ(header.seq_id, 6u);
    EXPECT_EQ(header.src_mbox, agent_mbox);
    EXPECT_EQ(header.dest_mbox, peer_mbox);
    EXPECT_EQ(zyn_msgrcv(peer_mbox, buffer.data(), MAIL_MAX_BODY, 1), 44);
    memcpy(&header, buffer.data(), sizeof header);
    EXPECT_EQ(header.cmd, static_cast<uint64_t>(MAIL_PING));

    // A message longer than the maximum is not cut: the receive fails.
    ASSERT_EQ(tav::send_msg(peer_mbox, MAIL_PING, make_mail(0, 100).data(), 100, 7, main_pid), 0);
    EXPECT_EQ(zyn_msgrcv(agent_mbox, buffer.data(), 50, 1), -1);
    EXPECT_EQ(errno, E2BIG);
    EXPECT_EQ(zyn_msgrcv(agent_mbox, buffer.data(), MAIL_MAX_BODY, 1), 100);

    // A waiting receive ended by SIGALRM returns 0.
    catch_without_restart(SIGALRM);
    struct itimerval soon {};
    soon.it_value.tv_usec = 50000;
    setitimer(ITIMER_REAL, &soon, nullptr);
    EXPECT_EQ(zyn_msgrcv(peer_mbox, buffer.data(), MAIL_MAX_BODY, 0), 0);
    signal(SIGALRM, SIG_DFL);

    EXPECT_EQ(zyn_msgrcv(-1, buffer.data(), MAIL_MAX_BODY, 1), 0);  // still the queue peer_mbox
    peer_mbox = -1;
    EXPECT_EQ(zyn_msgrcv(agent_mbox, buffer.data(), MAIL_MAX_BODY, 1), -1);
    EXPECT_EQ(zyn_msgsnd(-1, buffer.data(), 44), -1);
}

// A send to a full queue waits for room at most the bound, with the poll
// alarm going on; room that appears is taken, and a shutdown request ends the
// wait at once.
TEST_F(QueueFixture, SendToAFullQueueWaitsBoundedWithThePollAlarmGoing) {
    int queue = msgget(IPC_PRIVATE, 0600);
    ASSERT_GE(queue, 0);
    struct msqid_ds attributes;
    ASSERT_EQ(msgctl(queue, IPC_STAT, &attributes), 0);
    attributes.msg_qbytes = 100;
    ASSERT_EQ(msgctl(queue, IPC_SET, &attributes), 0);
    std::vector<unsigned char> mail = make_mail(MAIL_PING, 92);
    mail[0] = 1;  // mtype
    ASSERT_EQ(zyn_msgsnd(queue, mail.data(), 92), 92);
    ASSERT_EQ(tav::install_signal_handlers(), 0);

    // The poll alarm falls due while the send waits, and is served as usual.
    gather_data = 0;
    struct itimerval soon {};
    soon.it_value.tv_usec = 100000;
    setitimer(ITIMER_REAL, &soon, nullptr);
    auto begun = std::chrono::steady_clock::now();
    EXPECT_EQ(zyn_msgsnd(queue, mail.data(), 92), -1);
    EXPECT_EQ(errno, EAGAIN);
    EXPECT_GE(std::chrono::steady_clock::now() - begun, tav::kLongestSendWait);
    EXPECT_EQ(gather_data, 1);
    EXPECT_GT(alarm(0), 0u) << "the alarm handler armed the next poll";

    pid_t drainer = fork();
    if (drainer == 0) {
        std::vector<unsigned char> taken(8 + 100);
        _exit(msgrcv(queue, taken.data(), 100, 0, 0) == 92 ? 0 : 1);
    }
    EXPECT_EQ(zyn_msgsnd(queue, mail.data(), 92), 92);
    waitpid(drainer, nullptr, 0);

    raise(SIGTERM);
    EXPECT_EQ(tav::shutdown_requested, 1);
    EXPECT_EQ(zyn_msgsnd(queue, mail.data(), 92), -1);
    EXPECT_EQ(errno, EINTR);
    msgctl(queue, IPC_RMID, nullptr);
}

namespace {

// A kept trap stamped with tag at byte 40, of length bytes after mtype.
std::vector<unsigned char> tagged_trap(uint32_t tag, long length, uint64_t cmd = MAIL_TRAP) {
    std::vector<unsigned char> message = make_mail(cmd, length);
    memcpy(message.data() + 40, &tag, sizeof tag);
    return message;
}

std::vector<uint32_t> tags_of(const std::vector<Mail> &mails) {
    std::vector<uint32_t> tags;
    for (const Mail &mail : mails) {
        uint32_t tag;
        memcpy(&tag, mail.bytes.data() + 40, sizeof tag);
        tags.push_back(tag);
    }
    return tags;
}

void set_queue_bytes(int queue, unsigned long bytes) {
    msqid_ds attributes{};
    ASSERT_EQ(msgctl(queue, IPC_STAT, &attributes), 0);
    attributes.msg_qbytes = bytes;
    ASSERT_EQ(msgctl(queue, IPC_SET, &attributes), 0);
}

}  // namespace

TEST_F(QueueFixture, PendingTrapsFlushInOrderAndKeepWhatFailed) {
    TestPeer peer;
    tav::PeerLink link;
    // Without a peer nothing is sent and nothing lost.
    ASSERT_TRUE(link.keep(tagged_trap(1, 300).data(), 300));
    ASSERT_TRUE(link.keep(tagged_trap(2, 1000).data(), 1000));
    ASSERT_TRUE(link.keep(tagged_trap(3, 400, MAIL_COMPOUND_TRAP).data(), 400));
    link.flush();
    EXPECT_EQ(link.kept(), 3u);

    // The middle trap finds no room for now; a log reopen request ends the
    // wait for it at once.
    set_queue_bytes(peer.queue(), 800);
    tav::reopen_requested = 1;
    link.connected_to(peer.queue());
    tav::reopen_requested = 0;
    EXPECT_EQ(link.kept(), 2u);
    EXPECT_TRUE(link.connected()) << "a full queue is no lost peer";
    EXPECT_EQ(peer_mbox, peer.queue());
    set_queue_bytes(peer.queue(), 16384);
    link.flush();
    EXPECT_EQ(link.kept(), 0u);

    ASSERT_TRUE(peer.wait_count(MAIL_TRAP, 2));
    ASSERT_TRUE(peer.wait_count(MAIL_COMPOUND_TRAP, 1));
    std::vector<Mail> got = peer.received();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(tags_of(got), (std::vector<uint32_t>{1, 2, 3}));
    uint32_t last_seq = 0;
    for (const Mail &mail : got) {
        EXPECT_EQ(mail.header.mtype, 1);
        EXPECT_EQ(mail.header.src_mbox, agent_mbox);
        EXPECT_GT(mail.header.seq_id, last_seq);
        last_seq = mail.header.seq_id;
    }
    EXPECT_EQ(got[1].length, 1000);
}

// A kept trap longer than the system lets any message be can never be sent:
// it is dropped with a warning instead of holding back every later trap.
TEST_F(QueueFixture, PendingTrapLongerThanAnyMessageIsDroppedNotInTheWay) {
    TestPeer peer;
    tav::PeerLink link;
    for (uint32_t tag : {1, 2, 3})
        ASSERT_TRUE(link.keep(tagged_trap(tag, tag == 2 ? 1000 : 300).data(), tag == 2 ? 1000 : 300));
    write_file("/proc/sys/kernel/msgmax", "500\n");
    std::string err = capture_fd(2, [&] { link.connected_to(peer.queue()); });
    EXPECT_EQ(link.kept(), 0u);
    EXPECT_TRUE(link.connected());
    EXPECT_NE(err.find("WARNING: a pending trap of 1000 bytes is too long for the queue; dropped\n"), std::string::npos)
        << err;
    ASSERT_TRUE(peer.wait_count(MAIL_TRAP, 2));
    EXPECT_EQ(tags_of(peer.received()), (std::vector<uint32_t>{1, 3}));
}

// A flush that finds the queue gone drops the connection, as a failed
// receive does, and keeps every trap for the next one.
TEST_F(QueueFixture, FlushToAQueueThatIsGoneDropsTheConnection) {
    int queue = msgget(IPC_PRIVATE, 0600);
    ASSERT_GE(queue, 0);
    ASSERT_EQ(zyn_delete(queue), 0);
    tav::PeerLink link;
    ASSERT_TRUE(link.keep(tagged_trap(1, 300).data(), 300));
    std::string err = capture_fd(2, [&] { link.connected_to(queue); });
    EXPECT_EQ(link.kept(), 1u);
    EXPECT_EQ(peer_mbox, -1);
    EXPECT_EQ(link.state(), tav::LinkState::paused) << "the poll loop pauses after it";
    link.end_pause();
    EXPECT_EQ(link.state(), tav::LinkState::absent);
    EXPECT_EQ(link.kept(), 1u);
    EXPECT_NE(err.find("WARNING: the peer queue " + std::to_string(queue) + " is gone; connection dropped\n"),
              std::string::npos)
        << err;
}
