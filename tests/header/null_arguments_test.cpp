// The interface's rule for null pointers, at every function that needs the
// object a pointer stands for: the call changes nothing, answers its failure
// result and sets errno to EINVAL; the orderings put null before every object.
// A function that read through the pointer instead fails here (and under the
// sanitizers) rather than answering.
#include <gtest/gtest.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/msg.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>

#include "tavcommon.h"

namespace {

// Lets calls that return pointers share one result type with those that return integers; a null
// pointer becomes 0.
long long as_number(const void *pointer) { return static_cast<long long>(reinterpret_cast<intptr_t>(pointer)); }

// A call with a null argument, and the result the rule gives it (pointers as
// numbers, 0 for a null one; calls without a result count as 0).
struct Refusal {
    // Doubles as the source of the test's name through case_name, so two entries must still differ
    // once their punctuation is reduced to underscores.
    const char *call;
    // The lambdas capture nothing and read the globals below only when run. The table can
    // therefore be built before SetUp has made the queue, the mail queue and the file.
    std::function<long long()> run;
    long long expected;
};

// GoogleTest finds this overload by the parameter's type and prints the call in its messages
// instead of the bytes of the struct.
void PrintTo(const Refusal &refusal, std::ostream *out) { *out << refusal.call; }

char text[64] = "abc";
unsigned char bytes[16];
uint32_t length = sizeof text;
int32_t count = 1;
int32_t index_values[4] = {1, 2, 3, 4};
uint32_t words[4] = {1, 3, 6, 1};
int fd_slot = -1;
DIR *no_listing = nullptr;
// key is the element SetUp puts in the ring, and TearDown looks for its address. other is the
// element an ordered insert would add if it were not refused.
uint32_t key = 1, other = 2;
// Set up for every case: a queue with one element, so that a missing
// comparison would be called; a mail queue; a file that read_buf can map.
QNode *ring = nullptr;
// Holds -1 only until the first SetUp; each case then gets a queue of its own.
int mail_queue = -1;
int mapped_file = -1;

// Calls every pair equal. It is passed where the queue's handle is the null argument, so that the
// comparison itself gives no ground for a refusal.
int any_order(void *, void *) { return 0; }
void visit(void *) {}

// Each entry holds the call as text, the call itself and the expected failure result, which
// depends on the function: 0 or a null pointer for many, -1 for others, -999 for the SNMP gets and
// 1 for is_empty_dir. A function with several required pointers usually has one entry for each,
// with usable values in the other places.
const Refusal kRefusals[] = {
    // Agent log and mail.
    {"agentlog_fprintf(stream, NULL)", [] { return agentlog_fprintf(stderr, nullptr); }, -1},
    {"agentlog_fprintf_webd(NULL)", [] { return agentlog_fprintf_webd(nullptr); }, -1},
    {"zyn_msgsnd(queue, NULL, 44)", [] { return zyn_msgsnd(mail_queue, nullptr, 44); }, -1},
    {"zyn_msgrcv(mailbox, NULL, 44, 1)", [] { return zyn_msgrcv(agent_mbox, nullptr, 44, 1); }, -1},
    {"send_mail(NULL, text)", [] { return send_mail(nullptr, "x"); }, -1},
    {"container_trap_obj(NULL, ...)", [] { return container_trap_obj(nullptr, 0, "obj", 0); }, -1},
    {"container_trap_obj(container, 0, NULL, 0)",
     [] {
         // A real, zeroed container, so that the null name is what the call has to refuse.
         TrapContainer container{};
         return container_trap_obj(&container, 0, nullptr, 0);
     },
     -1},
    {"send_container_trap(NULL, ...)", [] { return send_container_trap(nullptr, "x", 1); }, -1},
    // Queues: the address of a handle, and a comparison where one is called.
    {"insert_Q(NULL, ...)", [] { return as_number(insert_Q(nullptr, &key, Q_BACK)); }, 0},
    {"ordinsert_Q(NULL, ...)", [] { return as_number(ordinsert_Q(nullptr, &key, any_order)); }, 0},
    {"ordinsert_Q(queue, data, NULL)", [] { return as_number(ordinsert_Q(&ring, &other, nullptr)); }, 0},
    {"remove_Q(NULL, ...)", [] { return as_number(remove_Q(nullptr, Q_FRONT)); }, 0},
    {"findnode(NULL, ...)", [] { return as_number(findnode(nullptr, &key, any_order)); }, 0},
    {"findnode(queue, key, NULL)", [] { return as_number(findnode(&ring, &key, nullptr)); }, 0},
    {"keyremove_Q(NULL, ...)", [] { return as_number(keyremove_Q(nullptr, &key, any_order)); }, 0},
    {"keyremove_Q(queue, key, NULL)", [] { return as_number(keyremove_Q(&ring, &key, nullptr)); }, 0},
    {"findkey_Q(NULL, ...)", [] { return as_number(findkey_Q(nullptr, &key, any_order)); }, 0},
    {"findkey_Q(queue, key, NULL)", [] { return as_number(findkey_Q(&ring, &key, nullptr)); }, 0},
    {"peek_Q(NULL, ...)", [] { return as_number(peek_Q(nullptr, nullptr, Q_PEEK_HEAD)); }, 0},
    {"view_Q(NULL, visit)",
     [] {
         // view_Q returns nothing, so the 0 always matches and errno alone tells whether the call
         // was refused. The same holds for the other entries that return 0LL.
         view_Q(nullptr, visit);
         return 0LL;
     },
     0},
    {"view_Q(queue, NULL)",
     [] {
         view_Q(&ring, nullptr);
         return 0LL;
     },
     0},
    // Registry objects and files.
    {"create_obj(list, id, NULL, ...)", [] { return as_number(create_obj(nullptr, 1, nullptr, 0, 4, 1)); }, 0},
    {"init_info(0, NULL, ...)",
     [] { return init_info(0, nullptr, "x", 4, REG_TYPE_UNSIGNED, REG_ACCESS_RD, REG_STATE_ENABLED, bytes, nullptr); },
     -1},
    {"find_obj(NULL, ...)", [] { return as_number(find_obj(nullptr, 1, "x")); }, 0},
    {"get_item_num(NULL, object)", [] { return get_item_num(nullptr, nullptr); }, -1},
    {"get_obj(NULL)", [] { return as_number(get_obj(nullptr)); }, 0},
    {"print_obj(stream, NULL, 1)", [] { return print_obj(stderr, nullptr, 1); }, 0},
    {"print_info(stream, NULL)", [] { return print_info(stderr, nullptr); }, 0},
    {"print_data(stream, NULL, item)", [] { return print_data(stderr, nullptr, nullptr); }, 0},
    {"log_data(NULL)", [] { return log_data(nullptr); }, -1},
    {"update_all_obj_mbox(NULL)",
     [] {
         update_all_obj_mbox(nullptr);
         return 0LL;
     },
     0},
    {"get_next_index(NULL, index, &count)", [] { return as_number(get_next_index(nullptr, index_values, &count)); }, 0},
    {"get_next_index(name, NULL, &count)", [] { return as_number(get_next_index("a/b", nullptr, &count)); }, 0},
    {"get_next_index(name, index, NULL)", [] { return as_number(get_next_index("a/b", index_values, nullptr)); }, 0},
    // OIDs, values and index strings.
    {"zyn_make_oid_from_dot(NULL)", [] { return as_number(zyn_make_oid_from_dot(nullptr)); }, 0},
    {"zyn_make_oid_from_oid(NULL)", [] { return as_number(zyn_make_oid_from_oid(nullptr)); }, 0},
    {"zyn_make_oid_from_ulp_length(NULL, 2)", [] { return as_number(zyn_make_oid_from_ulp_length(nullptr, 2)); }, 0},
    {"zyn_make_oid_from_intp_length(NULL, 2)", [] { return as_number(zyn_make_oid_from_intp_length(nullptr, 2)); }, 0},
    {"zyn_make_dot_from_oid(oid, NULL)",
     [] {
         zyn_make_dot_from_oid(nullptr, nullptr);
         return 0LL;
     },
     0},
    {"zyn_mib_datatype(NULL)", [] { return zyn_mib_datatype(nullptr); }, 0},
    {"zyn_make_octet_from_text(NULL)", [] { return as_number(zyn_make_octet_from_text(nullptr)); }, 0},
    {"zyn_make_octetstring(NULL, 3)", [] { return as_number(zyn_make_octetstring(nullptr, 3)); }, 0},
    {"print_zynoid_value(NULL)", [] { return print_zynoid_value(nullptr); }, -1},
    {"get_index_num(NULL)", [] { return as_number(get_index_num(nullptr)); }, 0},
    {"cvt_str_to_int_array(NULL, name, &count)",
     [] {
         // A writable local array, because the function takes a name it may cut up; a string
         // literal could not be passed here.
         char name[] = "obj.1.2";
         uint32_t n = 0;
         return cvt_str_to_int_array(nullptr, name, &n);
     },
     -1},
    {"cvt_str_to_int_array(index, name, NULL)",
     [] {
         char name[] = "obj.1.2";
         return cvt_str_to_int_array(index_values, name, nullptr);
     },
     -1},
    {"cvt_int_array_to_str(NULL, index, 2)", [] { return cvt_int_array_to_str(nullptr, index_values, 2); }, 0},
    {"convert_intoid_to_str(NULL, 64, words, 16)", [] { return convert_intoid_to_str(nullptr, 64, words, 16); }, -1},
    {"convert_intoid_to_str(text, 64, NULL, 16)", [] { return convert_intoid_to_str(text, 64, nullptr, 16); }, -1},
    {"is_oid_in_current_package(NULL)", [] { return is_oid_in_current_package(nullptr); }, 0},
    // SNMP gets, platform facts.
    {"get_one_snmp_integer_from_api(NULL, &value, NULL)",
     [] {
         int64_t value = 0;
         return get_one_snmp_integer_from_api(nullptr, &value, nullptr);
     },
     -999},
    {"get_one_snmp_integer_from_api(oid, NULL, NULL)",
     [] { return get_one_snmp_integer_from_api("1.3.6.1", nullptr, nullptr); }, -999},
    {"get_one_snmp_string_from_api(oid, NULL, &length, NULL)",
     [] {
         int32_t room = 8;
         return get_one_snmp_string_from_api("1.3.6.1", nullptr, &room, nullptr);
     },
     -999},
    {"get_one_snmp_string_from_api(oid, buffer, NULL, NULL)",
     [] { return get_one_snmp_string_from_api("1.3.6.1", text, nullptr, nullptr); }, -999},
    {"IsDriverLoaded(NULL)", [] { return IsDriverLoaded(nullptr); }, 0},
    {"GetWTBStatus(NULL, response)", [] { return GetWTBStatus(nullptr, bytes); }, -1},
    {"get_appliance_data(NULL)", [] { return as_number(get_appliance_data(nullptr)); }, 0},
    {"which(NULL)", [] { return as_number(which(nullptr)); }, 0},
    {"find_command_path(NULL)", [] { return as_number(find_command_path(nullptr)); }, 0},
    // SMBIOS.
    {"open_file(NULL, flags, &fd)", [] { return open_file(nullptr, O_RDONLY, &fd_slot); }, -1},
    {"read_buf(fd, 0, 4, NULL)", [] { return read_buf(mapped_file, 0, 4, nullptr); }, -1},
    {"ReadPhysMem(0, 4, NULL)", [] { return ReadPhysMem(0, 4, nullptr); }, 0},
    {"SmbChecksum(NULL, 4)", [] { return SmbChecksum(nullptr, 4); }, -1},
    {"SmbGetRecord(NULL)", [] { return SmbGetRecord(nullptr); }, 0},
    {"SmbGetRecordByType(type, 0, NULL)", [] { return SmbGetRecordByType(4, 0, nullptr); }, 0},
    {"SmbGetRecordByHandle(handle, NULL)", [] { return SmbGetRecordByHandle(0, nullptr); }, 0},
    {"SmbGetRecordByNumber(0, NULL)", [] { return SmbGetRecordByNumber(0, nullptr); }, 0},
    {"ParseCache(record, NULL, 0)",
     [] {
         ParseCache(nullptr, nullptr, 0);
         return 0LL;
     },
     0},
    {"ParseNumFromString(NULL, keyword, &number)",
     [] {
         int number = 0;
         return ParseNumFromString(nullptr, "SLOT", &number);
     },
     0},
    {"strupr(NULL)",
     [] {
         strupr(nullptr);
         return 0LL;
     },
     0},
    // Files and directories.
    {"remove_file(NULL)", [] { return remove_file(nullptr); }, 0},
    {"remove_all_dir(NULL)", [] { return remove_all_dir(nullptr); }, -1},
    {"remove_dir(NULL)", [] { return remove_dir(nullptr); }, -1},
    {"copy_dir(NULL, dest)", [] { return copy_dir(nullptr, "/tmp"); }, -1},
    {"copy_dir(source, NULL)", [] { return copy_dir("/tmp", nullptr); }, -1},
    {"copy_files(NULL, dest)", [] { return copy_files(nullptr, "/tmp/x"); }, -1},
    {"find_file(NULL, name)", [] { return find_file(nullptr, "x"); }, -1},
    {"find_file(directory, NULL)", [] { return find_file("/", nullptr); }, -1},
    {"get_dir(NULL)", [] { return get_dir(nullptr); }, -1},
    {"create_dir(NULL, 1)", [] { return create_dir(nullptr, 1); }, 0},
    {"create_file(NULL, mode)", [] { return create_file(nullptr, "w"); }, -1},
    {"create_file(path, NULL)", [] { return create_file("/tmp/null_mode", nullptr); }, -1},
    {"get_file_stat(NULL)", [] { return as_number(get_file_stat(nullptr)); }, 0},
    {"create_dir_file(directory, NULL, mode)", [] { return create_dir_file("/tmp", nullptr, "w"); }, -1},
    {"list_dir(NULL, name, &handle)", [] { return list_dir(nullptr, text, &no_listing); }, -1},
    {"list_dir(directory, NULL, &handle)", [] { return list_dir("/", nullptr, &no_listing); }, -1},
    {"list_dir(directory, name, NULL)", [] { return list_dir("/", text, nullptr); }, -1},
    {"rfind_file(NULL, name)", [] { return rfind_file(nullptr, "x"); }, -1},
    {"rfind_file(directory, NULL)", [] { return rfind_file("/", nullptr); }, -1},
    {"is_empty_dir(NULL)", [] { return is_empty_dir(nullptr); }, 1},  // as a directory that cannot be listed
    // Strings, time, processes.
    {"newstr(NULL)", [] { return as_number(newstr(nullptr)); }, 0},
    {"bufcpy(NULL, source, 4)", [] { return bufcpy(nullptr, text, 4); }, -1},
    {"bufcpy(dest, NULL, 4)", [] { return bufcpy(bytes, nullptr, 4); }, -1},
    {"zero_it(NULL, 4)", [] { return zero_it(nullptr, 4); }, -1},
    {"path_end(NULL, 0)", [] { return as_number(path_end(nullptr, 0)); }, 0},
    {"ctobcd(NULL, 4)", [] { return ctobcd(nullptr, 4); }, -1},
    {"unix_time_date(NULL, 1, 6)",
     [] {
         unix_time_date(nullptr, 1, 6);
         return 0LL;
     },
     0},
    {"match_pattern(NULL, pattern)", [] { return match_pattern(nullptr, "*"); }, -1},
    {"match_pattern(text, NULL)", [] { return match_pattern("a", nullptr); }, -1},
    {"process_linux_cmd(NULL, output, &length)", [] { return process_linux_cmd(nullptr, text, &length); }, -1},
    {"process_linux_cmd(command, NULL, &length)", [] { return process_linux_cmd("echo x", nullptr, &length); }, -1},
    {"process_linux_cmd(command, output, NULL)", [] { return process_linux_cmd("echo x", text, nullptr); }, -1},
};

// Gives each entry of the table fresh surroundings and checks afterwards that the call left the
// ring alone. The state lives in globals rather than members because the table's lambdas have no
// access to the fixture.
class NullArguments : public ::testing::TestWithParam<Refusal> {
protected:
    void SetUp() override {
        // The ring outlives the fixture object, so it is emptied here rather than relying on how
        // the previous case ended.
        ring = nullptr;
        ASSERT_NE(insert_Q(&ring, &key, Q_BACK), nullptr);
        // IPC_PRIVATE makes a new queue on each call. System V queues outlive their process, which
        // is why TearDown has to remove it explicitly.
        mail_queue = msgget(IPC_PRIVATE, 0600);
        ASSERT_GE(mail_queue, 0);
        // These are the library's own globals. peer_mbox gets the private queue, while agent_mbox
        // and main_pid get this process's id; the zyn_msgrcv entry passes agent_mbox as its
        // mailbox.
        peer_mbox = mail_queue;
        agent_mbox = main_pid = getpid();
        // mkstemp writes the chosen name over the X's, so the template has to be a modifiable
        // array.
        char path[] = "/tmp/null_arguments.XXXXXX";
        mapped_file = mkstemp(path);
        ASSERT_GE(mapped_file, 0);
        // The open descriptor keeps the file alive without its name, so nothing is left in /tmp
        // even if a later step fails.
        unlink(path);
        // A new file is empty, and touching a mapping beyond the end of a file raises SIGBUS. 4096
        // bytes put the range read_buf is asked for, 4 bytes from offset 0, inside the file.
        ASSERT_EQ(ftruncate(mapped_file, 4096), 0);
    }
    void TearDown() override {
        close(mapped_file);
        msgctl(mail_queue, IPC_RMID, nullptr);
        // The queue has just been removed, so its id must not stay behind in the library's global.
        peer_mbox = -1;
        // The queue is circular: a lone element is its own successor. An insert that was not
        // refused would put a second element between and break this.
        EXPECT_EQ(ring->next, ring) << "an element was added";
        // Shows that the one element is still the original, since a removal hands back the stored
        // data pointer, and leaves the ring empty.
        EXPECT_EQ(remove_Q(&ring, Q_FRONT), &key);
    }
};

}  // namespace

// Runs once per table entry. Both checks are EXPECTs, so a wrong result does not hide a wrong
// errno.
TEST_P(NullArguments, AreRefusedWithTheFailureResultAndEinval) {
    const Refusal &refusal = GetParam();
    // Successful calls need not clear errno, so an EINVAL left by an earlier case could otherwise
    // pass for this one's.
    errno = 0;
    EXPECT_EQ(refusal.run(), refusal.expected);
    EXPECT_EQ(errno, EINVAL);
}

// Each case is named after its call: insert_Q(NULL, ...) is insert_Q_NULL.
std::string case_name(const ::testing::TestParamInfo<Refusal> &info) {
    // GoogleTest accepts only letters, digits and underscores here, and the names must be unique.
    // A run of other characters becomes one underscore and a trailing one is dropped:
    // zyn_msgsnd(queue, NULL, 44) gives zyn_msgsnd_queue_NULL_44.
    std::string name;
    for (const char *c = info.param.call; *c != '\0'; ++c) {
        // The cast matters because isalnum is undefined for negative values other than EOF, which
        // a plain char can hold.
        bool word = isalnum(static_cast<unsigned char>(*c)) != 0 || *c == '_';
        if (word)
            name += *c;
        else if (!name.empty() && name.back() != '_')
            name += '_';
    }
    while (!name.empty() && name.back() == '_') name.pop_back();
    return name;
}

// The full names read Interface/NullArguments.AreRefusedWithTheFailureResultAndEinval/ followed by
// the case name, which is what a test filter has to match.
INSTANTIATE_TEST_SUITE_P(Interface, NullArguments, ::testing::ValuesIn(kRefusals), case_name);

// The refused call leaves the caller's objects as they were.
TEST(NullArgumentEffects, RefusalsChangeNothing) {
    char name[] = "obj.1.2";
    // An arbitrary start value other than 0 or the 2 indices in the name, so that any count
    // written by the refused call would show.
    uint32_t n = 99;
    EXPECT_EQ(cvt_str_to_int_array(nullptr, name, &n), -1);
    EXPECT_STREQ(name, "obj.1.2") << "the name was cut up";
    EXPECT_EQ(n, 99u);

    // A start call without a buffer starts no text: appends after it are refused.
    char buffer[16] = "old";
    // append_buf keeps state between calls, so the order of these steps matters: the refused start
    // must leave the next append refused too, and only the start with a real buffer lets appends
    // through.
    EXPECT_EQ(append_buf(nullptr, nullptr, 0), -1);
    EXPECT_EQ(append_buf(buffer, "ab", sizeof buffer), -1);
    EXPECT_STREQ(buffer, "old");
    EXPECT_EQ(append_buf(buffer, nullptr, 0), 0);
    EXPECT_EQ(append_buf(buffer, "ab", sizeof buffer), 0);
    // The result is ab and not oldab: starting a text discards what the buffer held.
    EXPECT_STREQ(buffer, "ab");

    // A checksum over no bytes is 0 whatever the pointer; one that cannot be
    // read never passes for valid.
    EXPECT_EQ(SmbChecksum(nullptr, 0), 0);
    // 0x10000 has its low 16 bits all zero, so this too is a checksum over no bytes and the null
    // pointer is not an error.
    EXPECT_EQ(SmbChecksum(nullptr, 0x10000), 0);  // only the low 16 bits count
    EXPECT_NE(SmbChecksum(nullptr, 1), 0);

    // An empty queue needs no comparison to take its first element in order.
    QNode *queue = nullptr;
    // Success returns the data pointer itself. The table's entry with a null comparison expects 0
    // instead, because its ring already holds an element to compare with.
    EXPECT_EQ(ordinsert_Q(&queue, &n, nullptr), &n);
    EXPECT_EQ(remove_Q(&queue, Q_FRONT), &n);

    // die without a format still ends the process with status 1, and an
    // agent without an argument vector runs as one without arguments: this
    // program lacks the callbacks, which agent_main refuses with status 1.
    const std::function<void()> ends[] = {[] { die(nullptr); }, [] { agent_main(1, nullptr); }};
    for (const auto &end : ends) {
        // Both calls are expected to end the process, so each runs in a child and the test program
        // survives to read its status.
        pid_t child = fork();
        if (child == 0) {
            end();
            // Reached only if the call returned. Status 2 keeps that apart from the expected 1,
            // and _exit skips the exit handlers and stdio buffers copied from the parent.
            _exit(2);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        // WIFEXITED comes first because the exit status means something only for a normal exit; a
        // child killed by a signal fails here as well.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    }
}

// The orderings sort a null pointer before every object and level with
// another null one; as a key it therefore matches no element.
TEST(NullArgumentEffects, OrderingsPutNullFirst) {
    int32_t values[1] = {5};
    SmbMemModule module{};
    // All fields are zero, id included, so the test shows that even a zeroed object sorts after
    // null.
    RegistryObject object{};
    struct Order {
        const char *name;
        std::function<long long(bool, bool)> compare;  // with a null first or second argument
    };
    // Each lambda turns its two flags into null or real arguments. For strcmpi the real one is the
    // empty string, the lowest there is, so null has to rank below it and not equal it. obj_vcmp
    // takes a pointer to an id first and an object second, the order in which a key search calls
    // it.
    const Order orders[] = {
        {"intcmp", [&](bool a, bool b) { return intcmp(a ? nullptr : values, b ? nullptr : values, 1); }},
        {"strcmpi", [&](bool a, bool b) { return strcmpi(a ? nullptr : "", b ? nullptr : ""); }},
        {"cmpMemEntry", [&](bool a, bool b) { return cmpMemEntry(a ? nullptr : &module, b ? nullptr : &module); }},
        {"obj_vcmp", [&](bool a, bool b) { return obj_vcmp(a ? nullptr : &object.id, b ? nullptr : &object); }},
        // A null OID counts as the empty one, which comes before this.
        {"zyn_compare_oids",
         [&](bool a, bool b) {
             zynoid oid{1, &words[0]};
             return zyn_compare_oids(a ? nullptr : &oid, b ? nullptr : &oid);
         }},
    };
    for (const Order &order : orders) {
        // Adds the ordering's name to any failure below, since all of them share the same three
        // checks.
        SCOPED_TRACE(order.name);
        // Only the sign is checked; the orderings are free to return any negative or positive
        // number.
        EXPECT_LT(order.compare(true, false), 0);
        EXPECT_GT(order.compare(false, true), 0);
        EXPECT_EQ(order.compare(true, true), 0);
    }

    QNode *list = nullptr;
    ASSERT_NE(insert_Q(&list, &object, Q_BACK), nullptr);
    // A null key is not refused like a null handle or comparison: it is compared, sorts before the
    // object and so finds no match.
    EXPECT_EQ(keyremove_Q(&list, nullptr, obj_vcmp), nullptr);
    // Getting the object back proves that the search above removed nothing.
    EXPECT_EQ(remove_Q(&list, Q_FRONT), &object);
}
