// Registry objects: the record's bytes at the offsets the peer reads, the
// object list, and the refusals of texts that do not fit their fields.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "registry_test_util.h"
#include "tavcommon.h"
#include "test_support.h"

using regtest::at;
using regtest::text_at;

namespace {

// Checks the registry library through its public calls. Most tests build records with create_obj,
// on the global list obj_Q or on none, then compare raw bytes, list order or files on disk with
// expected values. The list tests go further and change obj_Q directly with the queue functions
// between create_obj calls. obj_Q, the working directory and the files made there are shared
// state: SetUp enters the registry directory so that relative paths land in it, and TearDown
// empties the list, but the files and directories stay.
class RegistryObjects : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(chdir(REGISTRY_DIR), 0); }
    void TearDown() override { regtest::free_list(&obj_Q); }

    // Reads the list without changing it. peek_Q returns the object at the cursor and moves the
    // cursor on, and a null cursor ends the walk, so an empty list gives an empty vector.
    static std::vector<uint32_t> ids(QNode *list) {
        std::vector<uint32_t> result;
        QNode *cursor = list;
        while (cursor != nullptr) result.push_back(static_cast<RegistryObject *>(peek_Q(&list, &cursor, 3))->id);
        return result;
    }
};

// The 07777 mask drops the file type but keeps the setuid, setgid and sticky bits, so a directory
// with one of those set does not pass as plain 0700. The stat result must be tested first, because
// status is not filled when the call fails.
bool is_dir_with_mode(const std::string &path, mode_t mode) {
    struct stat status;
    return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode) && (status.st_mode & 07777) == mode;
}

TEST_F(RegistryObjects, CreateLaysOutTheRecordAtThePeersOffsets) {
    // The registration must come before create_obj, which copies the registered mailbox into the
    // record's first eight bytes.
    EXPECT_EQ(register_mbox(4242), 0);
    RegistryObject *object = create_obj(&obj_Q, 9, "agentA/objB.3.-1", 1, 16, 2);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(at<int64_t>(object, 0), 4242);
    EXPECT_EQ(text_at(object, 8, 100), "agentA/objB.3.-1");
    EXPECT_EQ(text_at(object, 108, 60), "agentA/objB.3.-1");
    EXPECT_EQ(at<uint32_t>(object, 168), 9u);
    // The flag argument is 1, so the tail ".3.-1" is parsed into index[0] = 3 and index[1] = -1.
    // The next slot stays 0 and the count at offset 232 is 2.
    EXPECT_EQ(at<int32_t>(object, 172), 3);
    EXPECT_EQ(at<int32_t>(object, 176), -1);
    EXPECT_EQ(at<int32_t>(object, 180), 0);
    EXPECT_EQ(at<uint32_t>(object, 232), 2u);
    // The total is 264 header bytes + 2 items x 96 + 16 data bytes = 472. The same sums put the
    // second item at 264 + 96 = 360 and the data at 264 + 192 = 456.
    EXPECT_EQ(at<uint32_t>(object, 236), 472u);
    EXPECT_EQ(at<uint32_t>(object, 240), 2u);
    EXPECT_EQ(at<uint32_t>(object, 244), 16u);
    auto *base = reinterpret_cast<char *>(object);
    EXPECT_EQ(at<char *>(object, 248), base + 264);
    EXPECT_EQ(object->items + 1, reinterpret_cast<RegistryItem *>(base + 360));
    EXPECT_EQ(at<char *>(object, 256), base + 456);
    // Items and data must start out zeroed, from the end of the header up to the total size.
    for (size_t i = 264; i < 472; ++i) ASSERT_EQ(base[i], 0) << "byte " << i;
    // Bytes after each text are zero up to the end of its field.
    for (size_t i = 8 + 16; i < 108; ++i) ASSERT_EQ(base[i], 0) << "byte " << i;
    EXPECT_TRUE(is_dir_with_mode("agentA", 0700));
    EXPECT_EQ(obj_Q->data, object);
}

// Parsing takes only the run of numbers at the end: in "ab.cd.2.-5" the part "cd" is no number, so
// the index is {2, -5}. The name keeps the numbers in either case.
TEST_F(RegistryObjects, NameIsTheLastTwoComponentsAndIndexFollowsTheFlag) {
    struct Case {
        const char *path;
        int indexed;
        const char *name;
        std::vector<int32_t> index;
    } cases[] = {
        {REGISTRY_DIR "/agentA/objB", 1, "agentA/objB", {}},
        {"objC", 1, "objC", {}},
        {"agentA/objD.7", 0, "agentA/objD.7", {}},
        {"agentA/objE.7", 1, "agentA/objE.7", {7}},
        {"agentA/ab.cd.2.-5", 1, "agentA/ab.cd.2.-5", {2, -5}},
        {"agentA/objF.1.2.3.4.5.6.7.8.9.10.11.12.13.14.15",
         1,
         "agentA/objF.1.2.3.4.5.6.7.8.9.10.11.12.13.14.15",
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
    };
    for (const Case &c : cases) {
        // With a null list the record is put on no queue, so the test owns it and frees it at the
        // end of each round.
        RegistryObject *object = create_obj(nullptr, 1, c.path, c.indexed, 0, 0);
        ASSERT_NE(object, nullptr) << c.path;
        EXPECT_EQ(object->name, std::string(c.name));
        EXPECT_EQ(std::vector<int32_t>(object->index, object->index + object->index_count), c.index) << c.path;
        for (size_t i = c.index.size(); i < REG_MAX_INDEX; ++i) EXPECT_EQ(object->index[i], 0) << c.path;
        EXPECT_EQ(object->mailbox, -1);  // nothing registered yet
        // No items and no data leave just the 264-byte header.
        EXPECT_EQ(object->total_size, 264u);
        free(object);
    }
    // Only the directories of paths with a '/' are made.
    EXPECT_TRUE(is_dir_with_mode("agentA", 0700));
    EXPECT_FALSE(tavtest::exists("objC"));
    // The listing is compared whole, so the directory must hold nothing left by other tests, which
    // make directories such as "a" and "r" here.
    EXPECT_EQ(tavtest::run({"/bin/sh", "-c", "ls -A " REGISTRY_DIR}).out, "agentA\n");
}

TEST_F(RegistryObjects, TextsThatDoNotFitTheirFieldsAreRefused) {
    // Both text fields need room for a terminator: 100 bytes hold a path of 99 characters, and 60
    // bytes hold a name of 59. The name counts its directory part, so "a/" plus 57 characters just
    // fits. With "z/a/" in front and one more character the path is still short enough, but the
    // name "a/..." reaches 60 and is refused.
    std::string dir94(94, 'd');
    std::string name59(59 - 2, 'n');
    std::string index15 = "a/x", index16;
    for (int i = 1; i <= 15; ++i) index15 += "." + std::to_string(i);
    index16 = index15 + ".16";
    struct Case {
        std::string path;
        int indexed;
        bool created;
    } cases[] = {
        {dir94 + "/b/cc", 1, true},    // 99 characters
        {dir94 + "/b/ccc", 1, false},  // 100
        {"a/" + name59, 1, true},      // a name of 59
        {"z/a/" + name59 + "x", 1, false},
        {index15, 1, true},
        {index16, 1, false},
        {index16, 0, true},  // not parsed without the flag
    };
    for (const Case &c : cases) {
        RegistryObject *object = create_obj(&obj_Q, 3, c.path.c_str(), c.indexed, 8, 1);
        EXPECT_EQ(object != nullptr, c.created) << c.path.size() << " " << c.path;
        if (object != nullptr) {
            EXPECT_EQ(std::string(object->path), c.path);
            // Taking each object off again lets the check after the loop show that the refused
            // cases left nothing on the list. The comparer returns 0 for a match, here pointer
            // identity.
            free(keyremove_Q(&obj_Q, object, [](void *a, void *b) { return a == b ? 0 : 1; }));
        }
    }
    EXPECT_EQ(obj_Q, nullptr);
    // Sizes whose total does not fit 32 bits (96 x items wraps to 32 here).
    EXPECT_EQ(create_obj(&obj_Q, 1, "a/big", 0, 0, 0x02AAAAABu), nullptr);
    // 264 + (UINT32_MAX - 263) is exactly 2^32, which wraps to 0 in 32 bits; one data byte fewer
    // would still be representable.
    EXPECT_EQ(create_obj(&obj_Q, 1, "a/big", 0, UINT32_MAX - 263, 0), nullptr);
    EXPECT_EQ(create_obj(&obj_Q, 1, nullptr, 0, 0, 0), nullptr);
    EXPECT_EQ(obj_Q, nullptr);
}

TEST_F(RegistryObjects, ListIsOrderedByIdAndRefusesADuplicateName) {
    const char *paths[] = {"a/five1", "a/two", "a/five2", "a/one"};
    uint32_t created_ids[] = {5, 2, 5, 1};
    RegistryObject *made[4];
    for (int i = 0; i < 4; ++i) ASSERT_NE(made[i] = create_obj(&obj_Q, created_ids[i], paths[i], 0, 0, 0), nullptr);
    EXPECT_EQ(ids(obj_Q), (std::vector<uint32_t>{1, 2, 5, 5}));
    EXPECT_EQ(obj_Q->next->next->data, made[0]);  // equal ids keep their creation order

    // Uniqueness goes by the name, the last two components. This path and id are new, but the name
    // is again "a/two", so nothing is added.
    EXPECT_EQ(create_obj(&obj_Q, 77, "other/dir/a/two", 0, 0, 0), nullptr);
    EXPECT_EQ(ids(obj_Q), (std::vector<uint32_t>{1, 2, 5, 5}));
    // A list of its own may hold the same name.
    QNode *other = nullptr;
    EXPECT_NE(create_obj(&other, 77, "a/two", 0, 0, 0), nullptr);
    regtest::free_list(&other);
}

// The objects of a list head to tail, as "id name" words.
std::vector<std::string> entries(QNode *list) {
    std::vector<std::string> result;
    QNode *cursor = list;
    while (cursor != nullptr) {
        auto *object = static_cast<RegistryObject *>(peek_Q(&list, &cursor, Q_PEEK_NEXT));
        result.push_back(std::to_string(object->id) + " " + object->name);
    }
    return result;
}

// Builds a record that is on no list, so the duplicate check of create_obj does not apply to it.
// The caller must queue or free it.
RegistryObject *loose(uint32_t id, const char *path) { return create_obj(nullptr, id, path, 0, 0, 0); }
int same_object(void *key, void *queued) { return key == queued ? 0 : 1; }
// Gives -1 only for a strictly lower id and 0 for equal or higher ones, so ordinsert_Q puts an
// object behind those with the same id, as create_obj does.
int id_order(void *a, void *b) {
    return static_cast<RegistryObject *>(a)->id < static_cast<RegistryObject *>(b)->id ? -1 : 0;
}

// An agent may change obj_Q with the queue functions between two create_obj
// calls; create_obj then acts on the list as it is, not as it last left it.
TEST_F(RegistryObjects, CreateSeesChangesMadeToTheListBehindItsBack) {
    // Every case starts from ids 1, 2, 3 in order. An object queued by hand may break that order:
    // with 10 at the front, a new id 4 goes before it, because the walk from the head stops at the
    // first higher id.
    struct Case {
        const char *change;
        std::function<void()> make_change;
        uint32_t id;
        const char *path;
        std::vector<std::string> after;  // the list after create_obj; unchanged: refused
    } cases[] = {
        {"insert_Q of an object with the new name",
         [] { insert_Q(&obj_Q, loose(9, "a/four"), Q_BACK); },
         4,
         "a/four",
         {"1 a/one", "2 a/two", "3 a/three", "9 a/four"}},
        {"insert_Q of a higher id at the front",
         [] { insert_Q(&obj_Q, loose(10, "a/ten"), Q_FRONT); },
         4,
         "a/four",
         {"4 a/four", "10 a/ten", "1 a/one", "2 a/two", "3 a/three"}},
        {"ordinsert_Q of an object with the new name",
         [] { ordinsert_Q(&obj_Q, loose(7, "a/seven"), id_order); },
         8,
         "a/seven",
         {"1 a/one", "2 a/two", "3 a/three", "7 a/seven"}},
        {"remove_Q of the head",
         [] { free(remove_Q(&obj_Q, Q_FRONT)); },
         1,
         "a/one",
         {"1 a/one", "2 a/two", "3 a/three"}},
        {"keyremove_Q of the middle",
         [] { free(keyremove_Q(&obj_Q, find_obj(&obj_Q, 2, nullptr), same_object)); },
         5,
         "a/two",
         {"1 a/one", "3 a/three", "5 a/two"}},
        {"a second object of one name, then delete_obj of the first",
         [] {
             // The name is now held twice. Deleting id 2 removes one holder, but id 8 still has
             // the name, so create_obj must go on refusing it.
             insert_Q(&obj_Q, loose(8, "a/two"), Q_BACK);
             delete_obj(&obj_Q, nullptr, 2);
         },
         4,
         "a/two",
         {"1 a/one", "3 a/three", "8 a/two"}},
        {"changes through a copy of the handle",
         [] {
             // The copy and obj_Q point to the same head node. Only the tail is replaced, so obj_Q
             // still leads to the whole list and must show the new "a/four".
             QNode *copy = obj_Q;
             free(remove_Q(&copy, Q_BACK));
             insert_Q(&copy, loose(9, "a/four"), Q_BACK);
         },
         4,
         "a/four",
         {"1 a/one", "2 a/two", "9 a/four"}},
        {"the handle set to a list of the agent's own",
         [] {
             // The old list is freed after the switch, so create_obj must not rely on anything it
             // remembers about it. The name "a/five" is taken in the new list and is refused
             // there.
             QNode *mine = nullptr, *old = obj_Q;
             create_obj(&mine, 5, "a/five", 0, 0, 0);
             obj_Q = mine;
             regtest::free_list(&old);
         },
         6,
         "a/five",
         {"5 a/five"}},
        {"everything removed with remove_Q", [] { regtest::free_list(&obj_Q); }, 2, "a/three", {"2 a/three"}},
    };
    for (const Case &c : cases) {
        uint32_t id = 1;
        for (const char *path : {"a/one", "a/two", "a/three"})
            ASSERT_NE(create_obj(&obj_Q, id++, path, 0, 0, 0), nullptr);
        c.make_change();
        RegistryObject *made = create_obj(&obj_Q, c.id, c.path, 0, 0, 0);
        EXPECT_EQ(entries(obj_Q), c.after) << c.change;
        // Whether creation should succeed is read from the expected list: if "id path" is in it, a
        // record must come back, otherwise null. This works because the paths have two components
        // and so equal the names.
        bool listed = std::find(c.after.begin(), c.after.end(), std::to_string(c.id) + " " + c.path) != c.after.end();
        EXPECT_EQ(made != nullptr, listed) << c.change;
        regtest::free_list(&obj_Q);
    }
}

// Random changes through create_obj, delete_obj and the queue functions,
// against a plain model of the list: every create_obj refuses exactly the
// names the list holds and puts the object where the ordered walk would.
TEST_F(RegistryObjects, ListMatchesItsModelOverRandomChanges) {
    // Holds the same pointers as obj_Q in the same order, but does not own them. Each step must
    // change both sides alike.
    std::vector<RegistryObject *> model;
    auto model_insert = [&](RegistryObject *object) {
        // Stops at the first strictly higher id, even if the list is out of order by then; equal
        // ids keep their order of arrival.
        auto after = std::find_if(model.begin(), model.end(), [&](RegistryObject *o) { return o->id > object->id; });
        model.insert(after, object);
    };
    // The fixed seed makes each run repeat the same steps, so a reported step number can be
    // reproduced.
    std::mt19937 random(15);
    uint32_t rising = 100;
    for (int step = 0; step < 3000; ++step) {
        // Half the ids rise from 100 and half fall in 1 to 120, so both appends and inserts in the
        // middle occur, along with repeated ids. No id is 0, which matters below: delete_obj with
        // a null object and id 0 would clear the list.
        uint32_t id = random() % 2 == 0 ? rising++ : 1 + static_cast<uint32_t>(random() % 120);
        std::string path = "r/n" + std::to_string(random() % 24);
        switch (random() % 8) {
            case 0:
            case 1:
            case 2: {
                RegistryObject *made = create_obj(&obj_Q, id, path.c_str(), 0, 0, 0);
                bool taken =
                    std::any_of(model.begin(), model.end(), [&](RegistryObject *o) { return path == o->name; });
                ASSERT_EQ(made == nullptr, taken) << "step " << step << " " << path;
                if (made != nullptr) model_insert(made);
                break;
            }
            // Cases 3 and 4 queue records without a name check, so the list can hold a name twice,
            // and case 3 can leave the ids unsorted.
            case 3: {
                RegistryObject *object = loose(id, path.c_str());
                bool front = random() % 2 == 0;
                insert_Q(&obj_Q, object, front ? Q_FRONT : Q_BACK);
                model.insert(front ? model.begin() : model.end(), object);
                break;
            }
            case 4: {
                RegistryObject *object = loose(id, path.c_str());
                ordinsert_Q(&obj_Q, object, id_order);
                model_insert(object);
                break;
            }
            case 5:
                // The empty model is skipped because end() - 1 would not be valid.
                if (!model.empty()) {
                    bool front = random() % 2 == 0;
                    free(remove_Q(&obj_Q, front ? Q_FRONT : Q_BACK));
                    model.erase(front ? model.begin() : model.end() - 1);
                }
                break;
            default: {
                auto first = std::find_if(model.begin(), model.end(), [&](RegistryObject *o) { return o->id == id; });
                ASSERT_EQ(delete_obj(&obj_Q, nullptr, id), first == model.end() ? -1 : 0) << "step " << step;
                // delete_obj has already released the record; erase only drops the stale pointer
                // and does not read through it.
                if (first != model.end()) model.erase(first);
                break;
            }
        }
        std::vector<std::string> expected;
        for (RegistryObject *o : model) expected.push_back(std::to_string(o->id) + " " + o->name);
        ASSERT_EQ(entries(obj_Q), expected) << "step " << step;
    }
}

TEST_F(RegistryObjects, InitInfoFillsTheItemRecord) {
    RegistryObject *object = create_obj(&obj_Q, 1, "a/obj", 0, 16, 2);
    ASSERT_NE(object, nullptr);
    ItemHandler handler = [](int, RegistryObject *, RegistryItem *, void *, uint32_t) { return 0; };
    RegistryItem *item = &object->items[1];
    // The numbers are wider than their fields, to show that only the low bits are kept: 0x10004
    // becomes 4 in 16 bits, 0x100, 0x202 and 0x301 become 0, 2 and 1 in 8 bits, and the id 0x12345
    // becomes 0x2345.
    EXPECT_EQ(init_info(0x12345, item, "speed", 0x10004, 0x100, 0x202, 0x301, object->data + 8, handler), 0);
    EXPECT_EQ(text_at(item, 0, 60), "speed");
    for (int i = 5; i < 60; ++i) ASSERT_EQ(item->name[i], 0);
    EXPECT_EQ(at<uint16_t>(item, 60), 4);  // size
    EXPECT_EQ(at<uint16_t>(item, 62), 4);  // length
    EXPECT_EQ(at<uint8_t>(item, 64), 0);
    EXPECT_EQ(at<uint8_t>(item, 65), 2);
    EXPECT_EQ(at<uint8_t>(item, 66), 1);
    EXPECT_EQ(at<ItemHandler>(item, 72), handler);
    // The offset counts from the item itself, not from the record: the value is at 456 + 8 = 464
    // and the second item at 360, which gives 104.
    EXPECT_EQ(at<int64_t>(item, 80), 104);
    EXPECT_EQ(at<uint16_t>(item, 88), 0x2345);

    // An over-long item name is cut so that the field keeps a terminator.
    std::string long_name(80, 'q');
    init_info(1, &object->items[0], long_name.c_str(), 4, 0, 0, 1, object->data, nullptr);
    EXPECT_EQ(text_at(&object->items[0], 0, 60), long_name.substr(0, 59));
    EXPECT_EQ(object->items[0].name[59], 0);
    EXPECT_EQ(at<uint64_t>(&object->items[0], 72), 0u);
    EXPECT_EQ(at<int64_t>(&object->items[0], 80), 2 * 96);
}

TEST_F(RegistryObjects, FindGetItemNumAndIds) {
    EXPECT_EQ(find_obj(&obj_Q, 7, nullptr), nullptr);
    EXPECT_EQ(find_obj(nullptr, 7, "a/x"), nullptr);
    RegistryObject *first = create_obj(&obj_Q, 7, "a/first", 0, 0, 2);
    RegistryObject *second = create_obj(&obj_Q, 7, "a/second", 0, 0, 0);
    RegistryObject *other = create_obj(&obj_Q, 3, "a/other", 0, 0, 0);
    // Two objects have id 7; the one created earlier stands first in the list and is found.
    EXPECT_EQ(find_obj(&obj_Q, 7, nullptr), first);
    EXPECT_EQ(find_obj(&obj_Q, 7, "a/other"), other);  // the id is not looked at
    EXPECT_EQ(find_obj(&obj_Q, 0, "a/second"), second);
    // Names must match in full; a prefix is not enough.
    EXPECT_EQ(find_obj(&obj_Q, 0, "a/secon"), nullptr);
    EXPECT_EQ(find_obj(&obj_Q, 8, nullptr), nullptr);

    init_info(0, &first->items[0], "alpha", 4, 0, 0, 1, first->data, nullptr);
    init_info(1, &first->items[1], "beta", 4, 0, 0, 1, first->data, nullptr);
    EXPECT_EQ(get_item_num("alpha", first), 0);
    EXPECT_EQ(get_item_num("beta", first), 1);
    EXPECT_EQ(get_item_num("bet", first), -1);
    EXPECT_EQ(get_item_num("alpha", second), -1);  // no items

    // The numbers start at 1 and rise by one per call, so this needs a process in which get_id has
    // not been called before.
    EXPECT_EQ(get_id(), 1u);
    EXPECT_EQ(get_id(), 2u);
    EXPECT_EQ(get_id(), 3u);
}

TEST_F(RegistryObjects, DeleteActsOnWhichArgumentsAreGiven) {
    auto make = [](QNode **list, uint32_t id, const char *path) {
        RegistryObject *object = create_obj(list, id, path, 0, 0, 0);
        // Puts a file at the record's path, so that the checks below can see which path delete_obj
        // removed.
        tavtest::write_file(path, "record");
        return object;
    };
    // No list: the path goes and the record is released.
    RegistryObject *loose = make(nullptr, 4, "a/loose");
    // The call releases the record, so the pointer must not be used or freed afterwards.
    EXPECT_EQ(delete_obj(nullptr, loose, 0), 0);
    EXPECT_FALSE(tavtest::exists("a/loose"));
    EXPECT_EQ(delete_obj(nullptr, nullptr, 0), 0);

    RegistryObject *one = make(&obj_Q, 1, "a/one");
    make(&obj_Q, 2, "a/two");
    make(&obj_Q, 2, "a/two-again");
    make(&obj_Q, 3, "a/three");
    // A non-zero id: the first object with it; the object argument is not looked at.
    EXPECT_EQ(delete_obj(&obj_Q, one, 2), 0);
    EXPECT_FALSE(tavtest::exists("a/two"));
    EXPECT_TRUE(tavtest::exists("a/two-again"));
    EXPECT_TRUE(tavtest::exists("a/one"));
    EXPECT_EQ(delete_obj(&obj_Q, nullptr, 99), -1);
    EXPECT_EQ(ids(obj_Q), (std::vector<uint32_t>{1, 2, 3}));

    // An object and id 0: the list's object with that object's id.
    RegistryObject stand_in{};
    stand_in.id = 3;
    EXPECT_EQ(delete_obj(&obj_Q, &stand_in, 0), 0);
    EXPECT_FALSE(tavtest::exists("a/three"));
    stand_in.id = 42;
    EXPECT_EQ(delete_obj(&obj_Q, &stand_in, 0), -1);
    EXPECT_EQ(ids(obj_Q), (std::vector<uint32_t>{1, 2}));

    // No object and id 0: everything goes.
    EXPECT_EQ(delete_obj(&obj_Q, nullptr, 0), 0);
    EXPECT_EQ(obj_Q, nullptr);
    EXPECT_FALSE(tavtest::exists("a/one"));
    EXPECT_FALSE(tavtest::exists("a/two-again"));
    // Deleting objects removes their files but leaves the directory that held them.
    EXPECT_TRUE(tavtest::exists("a"));
}

TEST(RegistryTables, NameTablesEndWithANullPointer) {
    struct Case {
        const char *const *table;
        std::vector<std::string> texts;
    } cases[] = {
        {opcode_msgs, {"RESET", "GET", "SET"}},
        {state_msgs, {"DISABLED", "ENABLED"}},
        {access_msgs, {"RD/WR", "WR", "RD"}},
        {type_msgs, {"UNSIGNED", "SIGNED", "STRING", "RAW", "OID"}},
        {error_msgs, {"OK", "type error", "size error", "access error", "id error"}},
    };
    for (const Case &c : cases) {
        for (size_t i = 0; i < c.texts.size(); ++i) EXPECT_EQ(c.table[i], c.texts[i]);
        // The slot after the last text must be null, so a text added to a table fails here until
        // it is listed above as well.
        EXPECT_EQ(c.table[c.texts.size()], nullptr);
    }
}

TEST(RegistryCompare, ObjVcmpComparesIdsAsUnsigned) {
    RegistryObject object{};
    object.id = 0x80000000u;
    // The key 1 tells the two readings apart: as signed numbers 0x80000000 would be negative, and
    // 1 would compare higher instead of lower.
    uint32_t keys[] = {1, 0x80000000u, 0xFFFFFFFFu};
    int expected[] = {-1, 0, 1};
    for (int i = 0; i < 3; ++i) EXPECT_EQ(obj_vcmp(&keys[i], &object), expected[i]);
}

}  // namespace
