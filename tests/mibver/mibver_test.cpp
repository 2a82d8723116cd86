// The MIB version file: loading, its messages, the exported arrays, and every
// branch query on what was loaded.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <string>
#include <vector>

#include "tavcommon.h"
#include "test_support.h"

namespace {

struct Load {
    int result;
    std::vector<std::string> log;  // lines as logged, ending with the message text
};

// A line keeps its line end, and a rest without one becomes the last entry: "a\nb" gives "a\n" and
// "b". An empty text gives no lines, which is how a silent load compares equal to an empty message
// list.
std::vector<std::string> lines_of(const std::string &text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start + 1));
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
}

// Each logged line carries the time and prefix of the log first, then the message.
void expect_log(const std::vector<std::string> &log, const std::vector<std::string> &messages) {
    // A failed ASSERT returns from this helper, which keeps the loop from indexing past the
    // shorter list. The calling test itself goes on.
    ASSERT_EQ(log.size(), messages.size()) << testing::PrintToString(log);
    for (size_t i = 0; i < log.size(); ++i)
        EXPECT_TRUE(log[i].ends_with(messages[i])) << log[i] << " should end with " << messages[i];
}

// Gives a test its own directory and points the library's global at it. The loader reads that
// global, so SetUp must have run before the first load.
class MibVersionFile : public testing::Test {
protected:
    void SetUp() override {
        directory_ = dir_.path();
        // The global points into the buffer of directory_, so that string must not be changed
        // while the library may still load from it.
        mibconffilename = directory_.data();
    }

    std::string path() const { return dir_ / "tavobjects.mibver"; }
    // The number in the message counts attempts to read an entry, not lines of the file.
    std::string syntax_error(int attempt) const {
        return "Registry mib version file " + path() + ": Syntax Error reading line " + std::to_string(attempt) + "\n";
    }

    Load load() {
        Load loaded{};
        // The loader's messages go to descriptor 2, which is captured just for the time of the
        // call.
        loaded.log = lines_of(tavtest::capture_fd(2, [&] { loaded.result = get_mib_vers(); }));
        return loaded;
    }
    // Writes the file and then loads it. The form without an argument takes the path as it is,
    // which the tests for a missing or unreadable file need.
    Load load(const std::string &content) {
        tavtest::write_file(path(), content);
        return load();
    }

    tavtest::TempDir dir_;
    std::string directory_;
};

// The loaded entries in file order, as the exported arrays hold them.
std::vector<int32_t> file_order() { return std::vector<int32_t>(mibnumarray, mibnumarray + max_mibvers); }

// The branches the queries see, smallest first.
std::vector<int> queried_branches() {
    std::vector<int> seen;
    // The limit of 40 ends the walk if the successor query should run in a circle. A list has at
    // most 31 branches, so it cuts off nothing real.
    for (int branch = get_smallest_mib_branch(); branch != -1 && seen.size() < 40; branch = get_next_mib_branch(branch))
        seen.push_back(branch);
    return seen;
}

// Without entries the numeric queries answer -1 and the package test answers 0. It holds both for
// an empty list and for arrays that are not there, so it must not read the arrays itself.
void expect_no_list() {
    for (int branch : {0, 1, 3, 7, -1, INT_MAX}) {
        EXPECT_EQ(get_mib_branch(branch), -1) << branch;
        EXPECT_EQ(get_mib_major_revision(branch), -1) << branch;
        EXPECT_EQ(get_mib_minor_revision(branch), -1) << branch;
        EXPECT_EQ(get_mib_condition(branch), -1) << branch;
        EXPECT_EQ(get_next_mib_branch(branch), -1) << branch;
    }
    EXPECT_EQ(get_next_mib_branch(INT_MIN), -1);
    EXPECT_EQ(get_smallest_mib_branch(), -1);
    EXPECT_EQ(get_largest_mib_branch(), -1);
    EXPECT_EQ(is_dot_in_current_package("1.3.6.1.4.1.9047.7.1.0"), 0);
    EXPECT_EQ(is_dot_in_current_package("1.3.6.1.4.1.9047.0"), 0);
}

TEST_F(MibVersionFile, AnswersEveryQueryOnTwoEntries) {
    Load loaded = load("3: 1.20\n7: 2.5\n");
    EXPECT_EQ(loaded.result, 0);
    expect_log(loaded.log, {});
    EXPECT_EQ(std::string(mibversfilename), path());
    // The first number is the room in the arrays, the second the entries in use.
    EXPECT_EQ(malloc_mibvers, 32);
    EXPECT_EQ(max_mibvers, 2);
    EXPECT_EQ(file_order(), (std::vector<int32_t>{3, 7}));
    // The slot after the last entry holds branch 0, which the queries take as the end of the list.
    EXPECT_EQ(mibnumarray[2], 0);
    EXPECT_EQ(mibmajarray[2], 0);
    EXPECT_EQ(mibminarray[2], 0);

    EXPECT_EQ(get_mib_major_revision(7), 2);
    EXPECT_EQ(get_mib_minor_revision(7), 5);
    EXPECT_EQ(get_mib_major_revision(3), 1);
    // The minor revision is a whole number of its own: "1.20" gives 20, not 2.
    EXPECT_EQ(get_mib_minor_revision(3), 20);
    EXPECT_EQ(get_smallest_mib_branch(), 3);
    EXPECT_EQ(get_largest_mib_branch(), 7);
    // The next branch is the smallest one above the argument, which need not be in the list
    // itself: 5 leads to 7, and INT_MIN to 3. The condition is 1 for a loaded branch and -1 for
    // others.
    struct Case {
        int branch, in_list, next, condition;
    } cases[] = {{INT_MIN, -1, 3, -1}, {-1, -1, 3, -1}, {0, -1, 3, -1}, {3, 3, 7, 1},
                 {5, -1, 7, -1},       {7, 7, -1, 1},   {8, -1, -1, -1}};
    for (const auto &c : cases) {
        EXPECT_EQ(get_mib_branch(c.branch), c.in_list) << c.branch;
        EXPECT_EQ(get_next_mib_branch(c.branch), c.next) << c.branch;
        EXPECT_EQ(get_mib_condition(c.branch), c.condition) << c.branch;
    }
    EXPECT_EQ(get_mib_major_revision(5), -1);
    EXPECT_EQ(get_mib_minor_revision(5), -1);
}

// With 3 and 7 loaded, the answer depends on whether the eighth sub-identifier, at index 7, is one
// of these. Text goes through the same "enterprises" shorthand as elsewhere, in either case.
TEST_F(MibVersionFile, TellsWhetherAnOidIsInThePackage) {
    ASSERT_EQ(load("3: 1.20\n7: 2.5\n").result, 0);
    struct Case {
        const char *dotted;
        int inside;
    } cases[] = {
        {"1.3.6.1.4.1.9047.7.1.0", 1},
        {"1.3.6.1.4.1.9047.4.1.0", 0},
        {"1.3.6.1.4.1.9047.3", 1},
        {"enterprises.9047.7.2", 1},
        {"ENTERPRISES.9047.5", 0},
        {"1.3.6.1.4.1.9047", 0},  // fewer than eight sub-identifiers
        {"", 0},
        {"1.3.6.1.4.1.9047.0", 0},
        {"1.3.6.1.4.1.9047.4294967295", 0},
        {"9.9.9.9.9.9.9.3", 1},  // only the eighth sub-identifier is looked at
    };
    for (const auto &c : cases) EXPECT_EQ(is_dot_in_current_package(c.dotted), c.inside) << c.dotted;
    EXPECT_EQ(is_dot_in_current_package(nullptr), 0);
    EXPECT_EQ(is_oid_in_current_package(nullptr), 0);
    // The last value is a loaded branch, but it stands at index 6. The OID has no eighth
    // sub-identifier, so it counts as outside.
    const uint64_t seven[] = {1, 3, 6, 1, 4, 1, 7};
    zynoid *short_oid = zyn_make_oid_from_ulp_length(seven, 7);
    EXPECT_EQ(is_oid_in_current_package(short_oid), 0);
    zyn_delete_oid(short_oid);
}

// A plain TEST, because the fixture would replace the built-in directory. It needs a process in
// which no fixture test has run before, since SetUp changes the global and the fixture does not
// put it back, and it needs write access to that path.
TEST(MibVersionDirectory, DefaultsToTheBedrockEtcDirectory) {
    ASSERT_STREQ(mibconffilename, "/opt/tarvos/bedrock/etc");
    tavtest::write_file("/opt/tarvos/bedrock/etc/tavobjects.mibver", "12: 3.4\n");
    ASSERT_EQ(get_mib_vers(), 0);
    EXPECT_STREQ(mibversfilename, "/opt/tarvos/bedrock/etc/tavobjects.mibver");
    EXPECT_EQ(get_mib_minor_revision(12), 4);
}

TEST_F(MibVersionFile, FortyEntriesLoadTheFirstThirtyOne) {
    std::string content;
    // The branches are written from 40 down, so file order and sorted order differ. The revisions
    // follow from the branch: 40 gives "40: 1.140" and 10 gives "10: 1.110".
    for (int branch = 40; branch >= 1; --branch)
        content +=
            std::to_string(branch) + ": " + std::to_string(branch % 3) + "." + std::to_string(100 + branch) + "\n";
    Load loaded = load(content);
    EXPECT_EQ(loaded.result, 0);
    expect_log(loaded.log, {});
    EXPECT_EQ(malloc_mibvers, 32);
    ASSERT_EQ(max_mibvers, 31);
    EXPECT_EQ(mibnumarray[0], 40);
    EXPECT_EQ(mibnumarray[30], 10);
    // Of the 32 slots 31 hold entries, and the last stays 0 to close the list.
    EXPECT_EQ(mibnumarray[31], 0);
    std::vector<int> expected(31);
    for (int i = 0; i < 31; ++i) expected[static_cast<size_t>(i)] = 10 + i;
    // The first 31 lines are branches 40 down to 10, and the queries return them in rising order
    // without the arrays being sorted.
    EXPECT_EQ(queried_branches(), expected);
    EXPECT_EQ(get_largest_mib_branch(), 40);
    EXPECT_EQ(get_mib_branch(9), -1);
    EXPECT_EQ(get_mib_major_revision(10), 1);
    EXPECT_EQ(get_mib_minor_revision(40), 140);
    EXPECT_EQ(get_mib_condition(10), 1);  // the last position a list can have
    // Branch 9 was the first one dropped. Asking for its successor still finds 10, which sits in
    // the last usable slot.
    EXPECT_EQ(get_next_mib_branch(9), 10);
}

TEST_F(MibVersionFile, SkipsBadEntriesAndCountsAttempts) {
    // The case text stands between two good entries. Branch 2 in the result shows that loading
    // went on after the error, and since "1: 1.1" is attempt 1, a bad middle line is attempt 2. A
    // bad line costs one attempt, with its remainder thrown away. After a complete entry the
    // remainder is read as a new one, so "trailing" fails as attempt 3.
    struct Case {
        const char *middle;
        std::vector<int> errors;    // attempt numbers reported
        std::vector<int32_t> list;  // branches loaded, in file order
    } cases[] = {
        {"5 : 1.0", {2}, {1, 2}},  // a space before the colon
        {"5: 1 .0", {2}, {1, 2}},  // a space before the dot
        {"5: 1.x", {2}, {1, 2}},
        {"5; 1.0", {2}, {1, 2}},
        {"five: 1.0", {2}, {1, 2}},
        {"5: 99999999999.0", {2}, {1, 2}},  // beyond 32 bits
        {"5:1.0", {}, {1, 5, 2}},
        {"  +5:\t-1.+2", {}, {1, 5, 2}},
        {"5: 1.0 trailing", {3}, {1, 5, 2}},  // the surplus is the next attempt
        {"5: 1.0\n\n \t\n", {}, {1, 5, 2}},   // empty lines are not attempts
        {"\n\nbad\n\nworse\n", {2, 3}, {1, 2}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.middle);
        Load loaded = load(std::string("1: 1.1\n") + c.middle + "\n2: 2.2\n");
        EXPECT_EQ(loaded.result, 0);
        std::vector<std::string> messages;
        for (int attempt : c.errors) messages.push_back(syntax_error(attempt));
        expect_log(loaded.log, messages);
        EXPECT_EQ(file_order(), c.list);
        // The last entry must also keep its own revision, not one left over from a half-read entry
        // before it.
        EXPECT_EQ(get_mib_minor_revision(2), 2);
    }
    ASSERT_EQ(load("  +5:\t-1.+2\n").result, 0);
    // Here -1 is the revision from the file, though the same number also means "not found". The
    // minor revision 2 shows that the entry was found.
    EXPECT_EQ(get_mib_major_revision(5), -1);
    EXPECT_EQ(get_mib_minor_revision(5), 2);
}

TEST_F(MibVersionFile, ErrorsDoNotUseUpTheThirtyOneEntries) {
    std::string content;
    // Good and bad lines alternate, so branch n is attempt 2n - 1 and the bad line after it is
    // attempt 2n. Branch 31 is attempt 61 and fills the list, which leaves 30 errors, the last for
    // attempt 60.
    for (int branch = 1; branch <= 35; ++branch) content += std::to_string(branch) + ": 1.0\nbad line\n";
    Load loaded = load(content);
    EXPECT_EQ(loaded.result, 0);
    ASSERT_EQ(loaded.log.size(), 30u);  // the 31st entry ends the loading before its bad line is tried
    EXPECT_TRUE(loaded.log.back().ends_with(syntax_error(60)));
    EXPECT_EQ(max_mibvers, 31);
    EXPECT_EQ(get_largest_mib_branch(), 31);
}

TEST_F(MibVersionFile, BranchZeroEndsTheList) {
    // An entry for branch 0 looks like the closing slot, so a search stops there and does not
    // reach branch 7, although the arrays hold it.
    Load loaded = load("3: 1.0\n0: 9.9\n7: 2.5\n");
    EXPECT_EQ(loaded.result, 0);
    expect_log(loaded.log, {});
    EXPECT_EQ(max_mibvers, 3);  // loaded, but hidden from every query
    EXPECT_EQ(queried_branches(), (std::vector<int>{3}));
    EXPECT_EQ(get_mib_branch(7), -1);
    EXPECT_EQ(get_mib_branch(0), -1);
    EXPECT_EQ(get_mib_major_revision(7), -1);
    EXPECT_EQ(get_mib_major_revision(0), -1);
    EXPECT_EQ(get_mib_condition(7), -1);
    EXPECT_EQ(get_largest_mib_branch(), 3);
    EXPECT_EQ(get_next_mib_branch(3), -1);
    EXPECT_EQ(is_dot_in_current_package("1.3.6.1.4.1.9047.7.1"), 0);
    EXPECT_EQ(is_dot_in_current_package("1.3.6.1.4.1.9047.3.1"), 1);
}

TEST_F(MibVersionFile, EmptyFileGivesOneErrorAndAnEmptyList) {
    for (const char *content : {"", " \n\n\t\n"}) {
        SCOPED_TRACE(testing::PrintToString(content));
        Load loaded = load(content);
        // A file without entries still counts as loaded. One attempt is made, it fails at the end
        // of the file, and the arrays stay allocated but empty.
        EXPECT_EQ(loaded.result, 0);
        expect_log(loaded.log, {syntax_error(1)});
        EXPECT_EQ(malloc_mibvers, 32);
        EXPECT_EQ(max_mibvers, 0);
        expect_no_list();
    }
}

TEST_F(MibVersionFile, MissingFileLeavesNoDatabase) {
    ASSERT_EQ(load("3: 1.20\n").result, 0);  // a list loaded before is dropped
    unlink(path().c_str());
    Load loaded = load();
    // Failing to open the file is what gives -1; syntax errors are logged and leave the result at
    // 0.
    EXPECT_EQ(loaded.result, -1);
    expect_log(loaded.log, {"Opening mib version definition file " + path() + " failed\n"});
    // The arrays and both counters are reset together, so no query can reach the earlier branch 3.
    EXPECT_EQ(mibnumarray, nullptr);
    EXPECT_EQ(mibmajarray, nullptr);
    EXPECT_EQ(mibminarray, nullptr);
    EXPECT_EQ(malloc_mibvers, 0);
    EXPECT_EQ(max_mibvers, 0);
    expect_no_list();

    // A null directory acts as an empty one, so the name becomes a path in the root directory. The
    // test relies on no such file being there.
    mibconffilename = nullptr;  // no directory, no file
    loaded = load();
    EXPECT_EQ(loaded.result, -1);
    expect_log(loaded.log, {"Opening mib version definition file /tavobjects.mibver failed\n"});
    expect_no_list();
}

TEST_F(MibVersionFile, ReloadReplacesTheWholeList) {
    ASSERT_EQ(load("3: 1.0\n4: 1.0\n5: 1.0\n").result, 0);
    ASSERT_EQ(load("9: 2.0\n").result, 0);
    EXPECT_EQ(queried_branches(), (std::vector<int>{9}));
    // The slot behind the single new entry is 0, so branch 4 of the earlier list does not show
    // through.
    EXPECT_EQ(mibnumarray[1], 0);
}

TEST_F(MibVersionFile, UnreadableFileEndsTheLoading) {
    ASSERT_EQ(mkdir(path().c_str(), 0755), 0);  // opens, but every read fails
    Load loaded = load();
    // The open succeeded, so the result is 0 and not -1. The failing read is handled like the end
    // of an empty file, with one error for attempt 1, and the loader must not keep trying.
    EXPECT_EQ(loaded.result, 0);
    expect_log(loaded.log, {syntax_error(1)});
    expect_no_list();
}

TEST_F(MibVersionFile, LongDirectoryIsCutInTheNameButOpenedWhole) {
    std::string deep = dir_ / std::string(120, 'a');
    ASSERT_EQ(mkdir(deep.c_str(), 0755), 0);
    deep += "/" + std::string(120, 'b');
    ASSERT_EQ(mkdir(deep.c_str(), 0755), 0);
    tavtest::write_file(deep + "/tavobjects.mibver", "6: 1.2\n");
    // The global points into deep, so this string must stay unchanged until the load is done; the
    // full name is therefore built in a separate string.
    mibconffilename = deep.data();
    EXPECT_EQ(get_mib_vers(), 0);
    std::string full = deep + "/tavobjects.mibver";
    // The two directory names, the slash between them and the file name with its slash already
    // make 259 characters, so the name is too long wherever the temporary directory lies.
    ASSERT_GT(full.size(), 254u);
    // The exported name keeps the first 254 characters, while finding branch 6 proves that the
    // file was opened by its full path. For a directory this deep the exported name cannot be used
    // to open the file again.
    EXPECT_EQ(std::string(mibversfilename), full.substr(0, 254));
    EXPECT_EQ(get_mib_branch(6), 6);
}

}  // namespace
