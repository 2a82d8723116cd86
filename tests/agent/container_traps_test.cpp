// Container traps: objects read fresh from their registry files under
// log_dir, the slot and pool limits, and the compound trap the peer receives.
#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "agent/peer_link.h"
#include "tavcommon.h"
#include "test_support.h"
#include "trap_expect.h"
#include "trap_peer.h"

using traptest::compound_message;
using traptest::expect_mail;
using traptest::kNoObject;
using traptest::Mail;
using traptest::ObjectView;

namespace {

// The last directory is also the first part of the object names: a file objA in here belongs to
// the object cagent/objA.
const std::string kDir = std::string(REGISTRY_DIR) + "/cagent";

// Writes the registry file of an object named cagent/<file>.
void make_registry_file(const std::string &file) {
    RegistryObject *object = create_obj(nullptr, 1, (kDir + "/" + file).c_str(), 1, 4, 1);
    ASSERT_NE(object, nullptr) << file;
    ASSERT_EQ(log_data(object), 0);
    // Only the file is kept. The tests therefore get objects that were read back from disk, not
    // this one.
    std::free(object);
}

ObjectView view(const std::string &name, std::vector<uint32_t> index) {
    // The count is taken before the padding: {1, 2} gives a count of 2 and then 15 entries, 13 of
    // them zero.
    ObjectView v{name, index, static_cast<uint32_t>(index.size())};
    v.index.resize(15, 0);
    return v;
}

class ContainerTrap : public ::testing::Test {
protected:
    void SetUp() override {
        // The directory may be left from an earlier test, so a failure because it exists is no
        // reason to stop.
        mkdir(kDir.c_str(), 0700);
        std::snprintf(log_dir, sizeof log_dir, "%s", kDir.c_str());
        agent_mbox = getpid();
        // The slots must start as null pointers: container calls release what a slot holds, and
        // TearDown frees every entry.
        std::memset(&container, 0, sizeof container);
    }
    // Releases what a test left in the container.
    void TearDown() override {
        // Freeing null does nothing, so empty slots and slots already released by a send need no
        // check.
        for (TrapRef &entry : container.entries) std::free(entry.object);
    }
    // Runs fn and returns what it logged.
    static std::string logged(const std::function<void()> &fn) { return tavtest::capture_fd(2, fn); }
    TrapContainer container;
};

TEST_F(ContainerTrap, SlotAndPoolLimitsRefuseAndLeaveTheContainerAlone) {
    make_registry_file("objA");
    ASSERT_EQ(container_trap_obj(&container, 0, "objA", 0), 0);
    ASSERT_EQ(container_trap_obj_items(&container, 0, 12, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12), 0);
    ASSERT_EQ(container_trap_obj(&container, 1, "objA", 0), 0);
    ASSERT_EQ(container_trap_obj_items(&container, 1, 8, 13, 14, 15, 16, 17, 18, 19, 20), 0);  // pool full
    EXPECT_EQ(container.pool_use, 20);
    // The slots share one pool of 20 numbers. Slot 0 took 12, so the numbers of slot 1 begin at
    // position 12 and its 8 fill the pool to the end.
    EXPECT_EQ(container.entries[1].varbinds, container.pool + 12);
    EXPECT_EQ(container.pool[19], 20u);

    // A copy of all bytes, pointers included, against which the container is compared after each
    // refused call.
    TrapContainer before = container;
    // Valid slots are 0 to 4, so 5 is the first one refused. One more number after 20 gives the 21
    // in the message. Negative arguments and a missing container are refused without a log line.
    struct Case {
        const char *what;
        std::function<int()> call;
        std::string message;  // logged text after the line prefix, or empty
    } cases[] = {
        {"object in slot 5", [&] { return container_trap_obj(&container, 5, "objA", 0); },
         "Trap generation uses too many (5) reference object, limit 5\n"},
        {"numbers for slot 5", [&] { return container_trap_obj_items(&container, 5, 1, 7u); },
         "Trap generation uses too many (5) reference object, limit 5\n"},
        {"one number past the pool", [&] { return container_trap_obj_items(&container, 2, 1, 7u); },
         "Trap generation uses too many (21) varbinds, limit 20\n"},
        {"negative slot for an object", [&] { return container_trap_obj(&container, -1, "objA", 0); }, ""},
        {"negative slot for numbers", [&] { return container_trap_obj_items(&container, -3, 0); }, ""},
        {"negative count", [&] { return container_trap_obj_items(&container, 1, -1, 7u); }, ""},
        {"no container", [] { return container_trap_obj_items(nullptr, 0, 1, 7u); }, ""},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        int result = 0;
        std::string log = logged([&] { result = c.call(); });
        EXPECT_EQ(result, -1);
        if (c.message.empty()) {
            EXPECT_EQ(log, "");
        } else {
            // Only the end of the log is compared, as a prefix comes before the message. The size
            // check keeps the subtraction below from wrapping around when the log is shorter.
            ASSERT_GE(log.size(), c.message.size());
            EXPECT_EQ(log.substr(log.size() - c.message.size()), c.message);
        }
        EXPECT_EQ(std::memcmp(&before, &container, sizeof container), 0);
    }
}

TEST_F(ContainerTrap, ObjectPathTakesAtMostEightIndexes) {
    make_registry_file("objA.1.2.3.4.5.6.7.8");
    make_registry_file("objB");
    make_registry_file("objC.1.2");
    // Ten indexes are given but the path takes the first eight, which leads to the file ending in
    // .8; with 9 and 10 added no file would match.
    ASSERT_EQ(container_trap_obj(&container, 0, "objA", 10, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10), 0);
    // A negative count is taken as no index at all: the 99 is ignored and the plain objB is read.
    ASSERT_EQ(container_trap_obj(&container, 1, "objB", -2, 99), 0);
    ASSERT_EQ(container_trap_obj(&container, 2, "objC", 2, 1, 2), 0);
    ASSERT_EQ(container_trap_obj(&container, 3, "missing", 1, 5), 0);                      // no file: an empty slot
    ASSERT_EQ(container_trap_obj(&container, 4, std::string(300, 'L').c_str(), 1, 1), 0);  // cut, no file
    ASSERT_NE(container.entries[0].object, nullptr);
    EXPECT_STREQ(container.entries[0].object->name, "cagent/objA.1.2.3.4.5.6.7.8");
    ASSERT_NE(container.entries[1].object, nullptr);
    EXPECT_STREQ(container.entries[1].object->name, "cagent/objB");
    ASSERT_NE(container.entries[2].object, nullptr);
    EXPECT_EQ(container.entries[2].object->index_count, 2u);
    EXPECT_EQ(container.entries[3].object, nullptr);
    EXPECT_EQ(container.entries[4].object, nullptr);
    // The two slots without a file count as well, so the number says how many slots are in use and
    // not how many objects were read.
    EXPECT_EQ(container.object_count, 5);
}

TEST_F(ContainerTrap, SlotZeroStartsANewTrap) {
    make_registry_file("objA");
    for (int slot = 0; slot < 3; ++slot) {
        ASSERT_EQ(container_trap_obj(&container, slot, "objA", 0), 0);
        ASSERT_EQ(container_trap_obj_items(&container, slot, 2, 1u, 2u), 0);
    }
    std::vector<RegistryObject *> earlier;
    // Starting again at slot 0 clears the slots without freeing their objects. The pointers are
    // saved here because afterwards nobody else could release them.
    for (int slot = 0; slot < 3; ++slot) earlier.push_back(container.entries[slot].object);

    ASSERT_EQ(container_trap_obj(&container, 0, "objA", 0), 0);
    for (RegistryObject *object : earlier) std::free(object);  // the container forgot them
    EXPECT_EQ(container.object_count, 1);
    EXPECT_EQ(container.pool_use, 0);
    EXPECT_NE(container.entries[0].object, nullptr);
    EXPECT_EQ(container.entries[0].varbinds, nullptr);
    EXPECT_EQ(container.entries[0].count, 0);
    TrapRef empty{};
    // Slots 1 to 4 must be zero in every byte, so no pointer into the old numbers is left behind.
    for (int slot = 1; slot < 5; ++slot) EXPECT_EQ(std::memcmp(&container.entries[slot], &empty, sizeof empty), 0);
    for (uint32_t number : container.pool) EXPECT_EQ(number, 0u);
}

// A slot of the trap being filled that is given another object releases the
// one it held, and those of the slots after it, which leave the trap (the heap
// does not grow; the leak checker of the sanitizer build sees it too).
TEST_F(ContainerTrap, ObjectGivenAgainForASlotReleasesTheEarlierOne) {
    traptest::TrapPeer peer;
    tav::peer_link().connected_to(peer.queue());
    make_registry_file("objA");
    make_registry_file("objB");
    ASSERT_EQ(container_trap_obj(&container, 0, "objA", 0), 0);
    size_t before = mallinfo2().uordblks;
    for (int i = 0; i < 200; ++i) {
        ASSERT_EQ(container_trap_obj(&container, 1, i % 2 ? "objA" : "objB", 0), 0);
        if (i % 3 == 0) {
            ASSERT_EQ(container_trap_obj(&container, 2, "objB", 0), 0);  // dropped by the next slot 1
        }
    }
    size_t after = mallinfo2().uordblks;
    EXPECT_EQ(container.object_count, 2);
    EXPECT_EQ(container.entries[2].object, nullptr);
    EXPECT_LT(after, before + 300 * sizeof(RegistryObject) / 4) << "earlier objects kept";
    ASSERT_NE(container.entries[1].object, nullptr);
    EXPECT_STREQ(container.entries[1].object->name, "cagent/objA");
    ASSERT_EQ(container_trap_obj_items(&container, 1, 1, 9u), 0);
    ASSERT_EQ(send_container_trap(&container, "again", 79), 0);
    std::optional<Mail> mail = peer.receive(0);
    ASSERT_TRUE(mail);
    EXPECT_EQ(mail->u32(40), 2u);
    EXPECT_EQ(mail->text(56 + 256 + 108), "cagent/objA");
}

TEST_F(ContainerTrap, SentAsOneCompoundTrapThenReleased) {
    traptest::TrapPeer peer;
    tav::peer_link().connected_to(peer.queue());
    make_registry_file("objA.1.2");
    make_registry_file("objB");
    ASSERT_EQ(container_trap_obj(&container, 0, "objA", 2, 1, 2), 0);
    ASSERT_EQ(container_trap_obj_items(&container, 0, 2, 5u, 0xfffffffeu), 0);
    ASSERT_EQ(container_trap_obj(&container, 1, "gone", 0), 0);  // unreadable: no object
    ASSERT_EQ(container_trap_obj_items(&container, 1, 1, 6u), 0);
    ASSERT_EQ(container_trap_obj(&container, 2, "objB", 0), 0);
    ASSERT_EQ(container_trap_obj_items(&container, 2, 0), 0);

    ASSERT_EQ(send_container_trap(&container, "fan stopped", 77), 0);
    for (const TrapRef &entry : container.entries) EXPECT_EQ(entry.object, nullptr);
    std::optional<Mail> mail = peer.receive(0);
    ASSERT_TRUE(mail);
    expect_mail(
        *mail,
        compound_message(
            {{view("cagent/objA.1.2", {1, 2}), {5, 0xfffffffe}}, {kNoObject, {6}}, {view("cagent/objB", {}), {}}}, 77,
            0, "fan stopped"),
        peer.queue());
    EXPECT_FALSE(peer.receive(0));

    // A container sent again without being filled anew has no objects left:
    // the compound trap is built from its numbers alone.
    ASSERT_EQ(send_container_trap(&container, "again", 78), 0);
    mail = peer.receive(0);
    ASSERT_TRUE(mail);
    EXPECT_EQ(mail->cmd(), static_cast<uint64_t>(MAIL_TRAP));
    EXPECT_EQ(mail->text(148), "NOOBJNEEDED");
}

}  // namespace
