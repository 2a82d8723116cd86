// Another user races the peer for the queue's key: every time the key is free
// he creates a queue under it. tavpeer serve still makes its own queue, and a
// peer that cannot take the key back names who holds it.
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "agent/mailbox.h"
#include "background.h"
#include "other_user.h"
#include "tavcommon.h"
#include "test_support.h"

namespace {

// The key itself, for the intruder's program: made from the library's own path and project id.
key_t peer_key() { return ftok(tav::kPeerKeyPath, tav::kPeerKeyProject); }

// The queue under the key, when it stands and its attributes can be read.
bool queue_under_key(msqid_ds &attributes) {
    int64_t id = zyn_find("queue_squatting_test");
    return id >= 0 && msgctl(static_cast<int>(id), IPC_STAT, &attributes) == 0;
}

bool held_by_intruder() {
    msqid_ds attributes{};
    return queue_under_key(attributes) && attributes.msg_perm.cuid == tavtest::kIntruderUid;
}

// The intruder's loop, running until the end of the scope.
class Squatter {
    tavtest::ProgramCopy copy_{"queue_squatter"};  // one the intruder can reach
    tavtest::Child child_{tavtest::as_intruder({copy_.path(), std::to_string(peer_key())}),
                          {.env = copy_.environment()}};
};

TEST(QueueSquatting, ServeMakesItsOwnQueueEveryTime) {
    Squatter squatter;
    int started = 0;
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // Every start meets the intruder's queue under the key.
        ASSERT_TRUE(tavtest::eventually(held_by_intruder));
        tavtest::Background peer({TAVPEER_PATH, "serve"});
        std::string ready = peer.wait_line("ready queue=");
        EXPECT_NE(ready, "") << peer.seen();
        if (!ready.empty()) {
            ++started;
            msqid_ds attributes{};
            ASSERT_TRUE(queue_under_key(attributes));
            EXPECT_EQ(attributes.msg_perm.uid, 0u);
            EXPECT_EQ(attributes.msg_perm.cuid, 0u);
            EXPECT_EQ(attributes.msg_perm.mode & 0777, 0600u);
        }
        peer.stop();
    }
    EXPECT_EQ(started, 10);
}

// A peer run by an unprivileged user cannot remove another user's queue: it
// gives up, and says whose queue holds the key.
TEST(QueueSquatting, PeerThatGivesUpNamesTheQueuesOwnerAndCreator) {
    {
        Squatter squatter;
        ASSERT_TRUE(tavtest::eventually(held_by_intruder));
    }
    const uid_t other = tavtest::kIntruderUid + 1;
    const std::string log = "/tmp/msgget.err";
    pid_t child = fork();
    if (child == 0) {
        if (setgroups(0, nullptr) != 0 || setresgid(other, other, other) != 0 || setresuid(other, other, other) != 0)
            _exit(2);
        if (freopen(log.c_str(), "w", stderr) == nullptr) _exit(2);
        _exit(zyn_msgget() < 0 ? 0 : 1);
    }
    int status = -1;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    std::string err = tavtest::read_file(log);
    EXPECT_NE(err.find("msgget failed, errno = 17\n"), std::string::npos) << err;
    std::string who =
        "owner " + std::to_string(tavtest::kIntruderUid) + ", creator " + std::to_string(tavtest::kIntruderUid);
    EXPECT_NE(err.find(who), std::string::npos) << err;
}

}  // namespace
