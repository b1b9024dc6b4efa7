/*
 * Drives the stack, queue and priority queue through their named built-ins and, where the order of
 * storage matters, looks at the container's own fields. The tests cover the order values come out
 * in, what an empty container answers, when a queue moves its entries down, and that copies share
 * nothing with their source. Call returns the raw value, Num a number, and Raised the message of
 * an error.
 */
#include "DsTestSupport.h"

#include "data/containers/DsSequence.h"

using namespace dstest;

namespace {

class DsSequenceTest : public DsFixture {};

TEST_F(DsSequenceTest, StackPopsInReverse) {
    const double s = Num("ds_stack_create", {});
    Call("ds_stack_push", {R(s), R(1), R(2), R(3)});
    EXPECT_EQ(Num("ds_stack_top", {R(s)}), 3);
    EXPECT_EQ(Num("ds_stack_pop", {R(s)}), 3);
    EXPECT_EQ(Num("ds_stack_pop", {R(s)}), 2);
    EXPECT_EQ(Num("ds_stack_pop", {R(s)}), 1);
    EXPECT_EQ(Call("ds_stack_pop", {R(s)}).Kind(), RValueKind::Undefined);
    EXPECT_EQ(Call("ds_stack_top", {R(s)}).Kind(), RValueKind::Undefined);
    EXPECT_EQ(Num("ds_stack_empty", {R(s)}), 1);
}

TEST_F(DsSequenceTest, IdAloneQueueIsQuietStackRaises) {
    const double q = Num("ds_queue_create", {});
    const double s = Num("ds_stack_create", {});
    // With no values after the id the queue call does nothing, while the stack call reports the
    // same message as for an unknown id.
    EXPECT_EQ(Raised("ds_queue_enqueue", {R(q)}), "");
    EXPECT_EQ(Raised("ds_stack_push", {R(s)}), kDsNoSuchIndex);
}

TEST_F(DsSequenceTest, QueueCompactsAfterMoreThanHalfIsTaken) {
    const double q = Num("ds_queue_create", {});
    for (int i = 1; i <= 40; ++i)
        Call("ds_queue_enqueue", {R(q), R(i)});
    CDS_Queue* queue = DS_FindQueue(int(q));
    for (int i = 1; i <= 20; ++i)
        EXPECT_EQ(Num("ds_queue_dequeue", {R(q)}), i);
    // Twenty taken of forty is exactly half, so nothing has moved yet. The next dequeue makes it
    // 21, more than half, and the 19 entries left slide to the front: head 0, tail 40 - 21 = 19.
    EXPECT_EQ(queue->head, 20);
    EXPECT_EQ(queue->tail, 40);
    EXPECT_EQ(Num("ds_queue_dequeue", {R(q)}), 21);
    EXPECT_EQ(queue->head, 0);
    EXPECT_EQ(queue->tail, 19);
    EXPECT_EQ(Num("ds_queue_head", {R(q)}), 22);
    EXPECT_EQ(Num("ds_queue_tail", {R(q)}), 40);
    EXPECT_EQ(Num("ds_queue_size", {R(q)}), 19);
    Call("ds_queue_clear", {R(q)});
    EXPECT_EQ(Num("ds_queue_size", {R(q)}), 0);
    EXPECT_EQ(Call("ds_queue_dequeue", {R(q)}).Kind(), RValueKind::Undefined);
    EXPECT_EQ(Call("ds_queue_head", {R(q)}).Kind(), RValueKind::Undefined);
}

TEST_F(DsSequenceTest, PriorityExtremesAndDeletion) {
    const double p = Num("ds_priority_create", {});
    // On an empty queue delete_min answers 0, whereas find_min answers undefined.
    EXPECT_EQ(Num("ds_priority_delete_min", {R(p)}), 0);
    EXPECT_EQ(Call("ds_priority_find_min", {R(p)}).Kind(), RValueKind::Undefined);
    Call("ds_priority_add", {R(p), S("five"), R(5)});
    Call("ds_priority_add", {R(p), S("nine-a"), R(9)});
    Call("ds_priority_add", {R(p), S("nine-b"), R(9)});
    // Both nines tie and the one added first is found.
    EXPECT_EQ(Text(Call("ds_priority_find_max", {R(p)})), "nine-a");
    EXPECT_EQ(Text(Call("ds_priority_find_min", {R(p)})), "five");
    // Raises "five" from 5 to 10, above both nines, which is why delete_max returns it further
    // down.
    Call("ds_priority_change_priority", {R(p), S("five"), R(10)});
    EXPECT_EQ(Num("ds_priority_find_priority", {R(p), S("five")}), 10);
    EXPECT_EQ(Call("ds_priority_find_priority", {R(p), S("none")}).Kind(), RValueKind::Undefined);
    Call("ds_priority_delete_value", {R(p), S("nine-a")});
    EXPECT_EQ(Num("ds_priority_size", {R(p)}), 2);
    EXPECT_EQ(Text(Call("ds_priority_delete_max", {R(p)})), "five");
    EXPECT_EQ(Text(Call("ds_priority_delete_min", {R(p)})), "nine-b");
    EXPECT_EQ(Num("ds_priority_empty", {R(p)}), 1);
}

TEST_F(DsSequenceTest, DeleteMaxMovesTheLastEntryIntoTheGap) {
    const double p = Num("ds_priority_create", {});
    Call("ds_priority_add", {R(p), S("a"), R(1)});
    Call("ds_priority_add", {R(p), S("b"), R(9)});
    Call("ds_priority_add", {R(p), S("c"), R(5)});
    Call("ds_priority_add", {R(p), S("d"), R(7)});
    EXPECT_EQ(Text(Call("ds_priority_delete_max", {R(p)})), "b");
    CDS_Priority* pq = DS_FindPriority(int(p));
    ASSERT_EQ(pq->count, 3);
    // Entries stay unsorted. Taking "b" from slot 1 moves "d" from slot 3 into it, so a, b, c, d
    // becomes a, d, c.
    EXPECT_EQ(Text(pq->values[0]), "a");
    EXPECT_EQ(Text(pq->values[1]), "d");
    EXPECT_EQ(Text(pq->values[2]), "c");
}

TEST_F(DsSequenceTest, CopiesAreIndependent) {
    const double a = Num("ds_stack_create", {});
    const double b = Num("ds_stack_create", {});
    Call("ds_stack_push", {R(a), S("x"), S("y")});
    Call("ds_stack_push", {R(b), S("1"), S("2"), S("3")});
    // The destination comes first; its three entries are replaced, not added to.
    Call("ds_stack_copy", {R(b), R(a)});
    EXPECT_EQ(Num("ds_stack_size", {R(b)}), 2);
    Call("ds_stack_clear", {R(a)});
    EXPECT_EQ(Text(Call("ds_stack_pop", {R(b)})), "y");

    const double qa = Num("ds_queue_create", {});
    const double qb = Num("ds_queue_create", {});
    Call("ds_queue_enqueue", {R(qa), S("first"), S("second")});
    // Taking one entry before the copy checks that the copy starts at the queue's head and not at
    // the first value ever added.
    Call("ds_queue_dequeue", {R(qa)});
    Call("ds_queue_copy", {R(qb), R(qa)});
    Call("ds_queue_destroy", {R(qa)});
    EXPECT_EQ(Text(Call("ds_queue_head", {R(qb)})), "second");

    const double pa = Num("ds_priority_create", {});
    const double pb = Num("ds_priority_create", {});
    Call("ds_priority_add", {R(pa), S("v"), R(2)});
    Call("ds_priority_copy", {R(pb), R(pa)});
    Call("ds_priority_destroy", {R(pa)});
    EXPECT_EQ(Text(Call("ds_priority_find_max", {R(pb)})), "v");
    EXPECT_EQ(Raised("ds_priority_destroy", {R(pa)}), kDsNoSuchIndex);
}

} // namespace
