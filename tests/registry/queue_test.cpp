// The general queue: ring order, handle movement and peek_Q's cursor walks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tavcommon.h"

namespace {

// Elements are single characters with stable addresses.
char A = 'A', B = 'B', C = 'C', D = 'D';

// The elements head to tail, checked against the backward links too.
std::string contents(QNode *queue) {
    // Walks the ring once in each direction. The limit of 100 elements ends the loop when broken
    // links never lead back to the start.
    std::string forward, backward;
    if (queue == nullptr) return forward;
    QNode *node = queue;
    do {
        forward += *static_cast<char *>(node->data);
        EXPECT_EQ(node->next->prev, node) << "broken ring";
        node = node->next;
    } while (node != queue && forward.size() < 100);
    // Starts at the tail and puts each character in front of the earlier ones, so an intact ring
    // gives the same string as the forward walk.
    node = queue->prev;
    do {
        backward.insert(backward.begin(), *static_cast<char *>(node->data));
        node = node->prev;
    } while (node != queue->prev && backward.size() < 100);
    EXPECT_EQ(forward, backward);
    return forward;
}

// Returns the handle, which points at the head node. Inserting at the back keeps the listed order,
// so {&A, &B} reads "AB".
QNode *make(std::initializer_list<char *> elements) {
    QNode *queue = nullptr;
    for (char *e : elements) EXPECT_EQ(insert_Q(&queue, e, Q_BACK), e);
    return queue;
}

// Ends because removing the last element sets the handle to null, which RemoveFromEitherEnd
// checks.
void clear(QNode **queue) {
    while (*queue != nullptr) remove_Q(queue, Q_FRONT);
}

// Returns 0 for a match, as strcmp does; int_order likewise gives 0 for equal values and a
// negative number when a belongs before b.
int char_match(void *key, void *queued) { return *static_cast<char *>(key) == *static_cast<char *>(queued) ? 0 : 1; }
int int_order(void *a, void *b) { return *static_cast<int *>(a) - *static_cast<int *>(b); }

TEST(Queue, InsertTakesOnlyTheLowByteOfThePosition) {
    struct Case {
        // A low byte of 2 inserts at the front and every other value tried here at the back. 0x202
        // - 0x400 is -510, whose low byte is still 2, while -1 has the low byte 255.
        int position;
        const char *expected;
    } cases[] = {{2, "CAB"},     {1, "ABC"}, {0, "ABC"}, {3, "ABC"}, {0x102, "CAB"}, {0x202 - 0x400, "CAB"},
                 {0x201, "ABC"}, {-1, "ABC"}};
    for (const Case &c : cases) {
        QNode *queue = make({&A, &B});
        EXPECT_EQ(insert_Q(&queue, &C, c.position), &C);
        EXPECT_EQ(contents(queue), c.expected) << "position " << c.position;
        clear(&queue);
    }
    QNode *queue = nullptr;
    EXPECT_EQ(insert_Q(&queue, &A, 2), &A);
    // A lone node is its own neighbour on both sides, so walks need no special case for the ends.
    EXPECT_EQ(queue->next, queue);
    EXPECT_EQ(queue->prev, queue);
    clear(&queue);
}

TEST(Queue, OrderedInsertKeepsEqualElementsInInsertionOrder) {
    // The two fives differ only by address, so the order is checked by pointer. Inserting 5, 2, 5,
    // 1 gives 5, then 2 5, then 2 5 5, then 1 2 5 5, with five_a still ahead of five_b.
    int five_a = 5, two = 2, five_b = 5, one = 1, zero = 0, nine = 9, three = 3;
    QNode *queue = nullptr;
    for (int *v : {&five_a, &two, &five_b, &one}) EXPECT_EQ(ordinsert_Q(&queue, v, int_order), v);
    std::vector<int *> order;
    // peek_Q returns the element under the cursor and moves the cursor on, setting it to null
    // after the tail, which ends the loop.
    QNode *cursor = queue;
    while (cursor != nullptr) order.push_back(static_cast<int *>(peek_Q(&queue, &cursor, Q_PEEK_NEXT)));
    EXPECT_EQ(order, (std::vector<int *>{&one, &two, &five_a, &five_b}));

    // Before the head moves the handle; in the middle and at the back it does not.
    ordinsert_Q(&queue, &zero, int_order);
    EXPECT_EQ(queue->data, &zero);
    ordinsert_Q(&queue, &nine, int_order);
    ordinsert_Q(&queue, &three, int_order);
    std::vector<int> values;
    cursor = queue;
    while (cursor != nullptr) values.push_back(*static_cast<int *>(peek_Q(&queue, &cursor, Q_PEEK_NEXT)));
    EXPECT_EQ(values, (std::vector<int>{0, 1, 2, 3, 5, 5, 9}));
    EXPECT_EQ(queue->prev->data, &nine);
    clear(&queue);
}

TEST(Queue, RemoveFromEitherEnd) {
    struct Case {
        // A low byte of 2 takes the head, so 0x302 removes A; 1 and the unlisted value 7 both take
        // the tail.
        int position;
        char *expected;
        const char *left;
    } cases[] = {{2, &A, "BC"}, {1, &C, "AB"}, {0x302, &A, "BC"}, {7, &C, "AB"}};
    for (const Case &c : cases) {
        QNode *queue = make({&A, &B, &C});
        EXPECT_EQ(remove_Q(&queue, c.position), c.expected);
        EXPECT_EQ(contents(queue), c.left);
        clear(&queue);
    }
    for (int position : {1, 2}) {
        QNode *queue = make({&A});
        EXPECT_EQ(remove_Q(&queue, position), &A);
        EXPECT_EQ(queue, nullptr);
        EXPECT_EQ(remove_Q(&queue, position), nullptr);
    }
}

TEST(Queue, KeyedSearchAndRemoval) {
    char key_a = 'A', key_b = 'B', key_c = 'C', key_x = 'X';
    // Matches key_b just as B does but has its own address, so the pointer checks show which of
    // the two was found or removed.
    char other_b = 'B';
    QNode *queue = make({&A, &B, &other_b, &C});
    EXPECT_EQ(findkey_Q(&queue, &key_b, char_match), &B);  // the one nearer the head
    QNode *node = findnode(&queue, &key_c, char_match);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->data, &C);
    EXPECT_EQ(findnode(&queue, &key_x, char_match), nullptr);
    EXPECT_EQ(findkey_Q(&queue, &key_x, char_match), nullptr);
    EXPECT_EQ(keyremove_Q(&queue, &key_x, char_match), nullptr);
    EXPECT_EQ(contents(queue), "ABBC");

    QNode *head = queue;
    EXPECT_EQ(keyremove_Q(&queue, &key_b, char_match), &B);  // middle: the handle stays
    EXPECT_EQ(queue, head);
    EXPECT_EQ(contents(queue), "ABC");
    EXPECT_EQ(keyremove_Q(&queue, &key_a, char_match), &A);
    EXPECT_EQ(queue->data, &other_b);  // head removed: the handle moves on
    EXPECT_EQ(keyremove_Q(&queue, &key_c, char_match), &C);
    // A, B and C are gone by now, so this removes the last node and must leave the handle null.
    EXPECT_EQ(keyremove_Q(&queue, &key_b, char_match), &other_b);
    EXPECT_EQ(queue, nullptr);

    EXPECT_EQ(findnode(&queue, &key_a, char_match), nullptr);
    EXPECT_EQ(findkey_Q(&queue, &key_a, char_match), nullptr);
    EXPECT_EQ(keyremove_Q(&queue, &key_a, char_match), nullptr);
}

// Collects what repeated peeks in one mode yield from a starting cursor.
std::string walk(QNode **queue, QNode *start, int mode) {
    std::string seen;
    QNode *cursor = start;
    while (cursor != nullptr && seen.size() < 100) seen += *static_cast<char *>(peek_Q(queue, &cursor, mode));
    return seen;
}

TEST(Queue, PeekWalksEndWhereTheModeTableSays) {
    QNode *queue = make({&A, &B, &C, &D});
    // The cursor becomes null when its next step would reach the head. In mode 4 from the head
    // that gives A, then D, C and B; from C it gives only C and B.
    EXPECT_EQ(walk(&queue, queue, 3), "ABCD");
    EXPECT_EQ(walk(&queue, queue, 4), "ADCB");
    EXPECT_EQ(walk(&queue, queue->next, 3), "BCD");       // stops before the head
    EXPECT_EQ(walk(&queue, queue->next->next, 4), "CB");  // likewise backwards
    EXPECT_EQ(walk(&queue, queue, 0x103), "ABCD");        // low byte only

    QNode *cursor = queue->prev;
    EXPECT_EQ(peek_Q(&queue, &cursor, 3), &D);
    EXPECT_EQ(cursor, nullptr);
    EXPECT_EQ(peek_Q(&queue, &cursor, 3), nullptr);
    EXPECT_EQ(peek_Q(&queue, &cursor, 4), nullptr);

    // Modes that leave the cursor alone.
    struct Case {
        // Modes 1 and 2 return the tail and head elements, but 5 and 6 return nodes, the head's
        // next and previous ones. The other values give null, and again only the low byte counts.
        int mode;
        void *expected;
    } cases[] = {{0, nullptr}, {1, &D},        {2, &A},     {5, queue->next}, {6, queue->prev},
                 {7, nullptr}, {255, nullptr}, {0x102, &A}, {0x101, &D}};
    for (const Case &c : cases) {
        // Starts at C, neither head nor tail, so a cursor moved to either end or by one step would
        // show.
        QNode *fixed = queue->next->next;
        EXPECT_EQ(peek_Q(&queue, &fixed, c.mode), c.expected) << "mode " << c.mode;
        EXPECT_EQ(fixed, queue->next->next) << "mode " << c.mode;
    }
    EXPECT_EQ(contents(queue), "ABCD");
    clear(&queue);

    queue = make({&A});
    EXPECT_EQ(walk(&queue, queue, 3), "A");
    EXPECT_EQ(walk(&queue, queue, 4), "A");
    // The cursor has been null since the peek at D, so modes 5 and 6 must find their node from the
    // handle; in a ring of one that is the head itself.
    EXPECT_EQ(peek_Q(&queue, &cursor, 5), queue);
    EXPECT_EQ(peek_Q(&queue, &cursor, 6), queue);
    clear(&queue);

    for (int mode = 0; mode <= 7; ++mode) {
        cursor = nullptr;
        EXPECT_EQ(peek_Q(&queue, &cursor, mode), nullptr) << "empty queue, mode " << mode;
    }
}

// view_Q passes its callback only the element, so the visited characters collect in this variable,
// which a test must clear first.
std::string visited;
void visit(void *data) { visited += *static_cast<char *>(data); }

TEST(Queue, ViewVisitsHeadFirst) {
    QNode *queue = nullptr;
    visited.clear();
    view_Q(&queue, visit);
    EXPECT_EQ(visited, "");
    queue = make({&A, &B, &C});
    // Inserting at the front moves the handle to D, so the visit starts there. The empty queue
    // added nothing to visited, which is why it needs no second clear.
    insert_Q(&queue, &D, Q_FRONT);
    view_Q(&queue, visit);
    EXPECT_EQ(visited, "DABC");
    clear(&queue);
}

}  // namespace
