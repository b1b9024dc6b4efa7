/*
 * Pins the text form of the containers, in which a container is written as hex digits: a version
 * word, its counts, then its value records. Golden tests compare exact texts, round trips write
 * one container and read the text into another, and the remaining tests feed hand-made texts to
 * the readers. Words and doubles stand with the low byte first, so 2F010000 is 303. A reader
 * either replaces the content, taking zeros for missing bytes, or refuses the text; a refusal
 * leaves a map empty and the other containers untouched. The oldest map format, with commas, is
 * read as well.
 */
#include "DsTestSupport.h"

#include "core/base/MemoryStream.h"
#include "core/memory/MemoryManager.h"
#include "core/object/Array.h"
#include "data/containers/DsList.h"
#include "data/containers/DsMap.h"
#include "data/containers/DsSequence.h"
#include "data/containers/DsTextForm.h"

#include <string>

using namespace dstest;

namespace {

// Value records written by hand: u32 kind, then the payload.
const std::string kReal0 = "00000000"
                           "0000000000000000";
// 1.0 is 3FF0000000000000 as a double; with the low byte first it becomes 000000000000F03F. The
// leading zero word is the kind Real. In the same way 2.0 ends in 0040 and 3.0 in 0840.
const std::string kReal1 = "00000000"
                           "000000000000F03F";
const std::string kReal2 = "00000000"
                           "0000000000000040";
const std::string kReal3 = "00000000"
                           "0000000000000840";

class DsTextFormTest : public DsFixture {
protected:
    std::string Write(const char* fn, double id) { return Text(Call(fn, {R(id)})); }
    double NewList() { return Num("ds_list_create", {}); }
};

TEST_F(DsTextFormTest, GoldenListTexts) {
    const double l = NewList();
    EXPECT_EQ(Write("ds_list_write", l), "2F01000000000000");
    Call("ds_list_add", {R(l), R(1)});
    // One record takes twelve bytes, four for the kind and eight for the double, after the count
    // of 1.
    EXPECT_EQ(Write("ds_list_write", l), "2F0100000100000000000000000000000000F03F");
}

TEST_F(DsTextFormTest, GoldenStackWithEveryWrittenKind) {
    const double s = Num("ds_stack_create", {});
    Call("ds_stack_push", {R(s), S("hi"), I32(7), I64(-2), Undef()});
    // Version 103, count 4, then bottom to top: kind 1 with length 2 and the bytes of "hi", kind 7
    // with four bytes, kind 10 with eight, where -2 is FE followed by seven FF, and kind 5 for
    // undefined, which has no payload.
    EXPECT_EQ(Write("ds_stack_write", s), "67000000"
                                          "04000000"
                                          "01000000"
                                          "02000000"
                                          "6869"
                                          "07000000"
                                          "07000000"
                                          "0A000000"
                                          "FEFFFFFFFFFFFFFF"
                                          "05000000");
}

TEST_F(DsTextFormTest, GoldenQueueWritesItsWholeStorage) {
    const double q = Num("ds_queue_create", {});
    Call("ds_queue_enqueue", {R(q), R(1), R(2), R(3)});
    Call("ds_queue_dequeue", {R(q)});
    // Version 203, then tail 3, head 1 and capacity 16. All sixteen slots follow, not only the two
    // live ones: slot 0 still shows the 1 already taken, and the thirteen unused slots are written
    // as Real 0.
    std::string expected = "CB000000"
                           "03000000"
                           "01000000"
                           "10000000" +
                           kReal1 + kReal2 + kReal3;
    for (int i = 0; i < 13; ++i)
        expected += kReal0;
    EXPECT_EQ(Write("ds_queue_write", q), expected);
}

TEST_F(DsTextFormTest, GoldenGridColumnByColumn) {
    const double g = Num("ds_grid_create", {R(2), R(3)});
    for (int x = 0; x < 2; ++x)
        for (int y = 0; y < 3; ++y)
            Call("ds_grid_set", {R(g), R(x), R(y), R(x * 10 + y)});
    // Version 603, width 2, height 3, then cells with y running fastest: 0, 1, 2 for column 0 and
    // 10, 11, 12 for column 1.
    EXPECT_EQ(Write("ds_grid_write", g), "5B020000"
                                         "02000000"
                                         "03000000" +
                                             kReal0 + kReal1 + kReal2 +
                                             "00000000"
                                             "0000000000002440"
                                             "00000000"
                                             "0000000000002640"
                                             "00000000"
                                             "0000000000002840");
}

TEST_F(DsTextFormTest, GoldenMapAndPriority) {
    const double m = Num("ds_map_create", {});
    const double l = NewList();
    Call("ds_map_add_list", {R(m), S("k"), R(l)});
    // The value is the list's id, 0 for the first list of the test, written as a plain Real. The
    // nested mark that ds_map_add_list sets is left out of the kind word.
    EXPECT_EQ(Write("ds_map_write", m), "93010000"
                                        "01000000"
                                        "01000000"
                                        "01000000"
                                        "6B" +
                                            kReal0);
    const double p = Num("ds_priority_create", {});
    Call("ds_priority_add", {R(p), S("a"), R(2)});
    EXPECT_EQ(Write("ds_priority_write", p), "F7010000"
                                             "01000000" +
                                                 kReal2 +
                                                 "01000000"
                                                 "01000000"
                                                 "61");
}

TEST_F(DsTextFormTest, NestedMarksAreNotReadBack) {
    const double m = Num("ds_map_create", {});
    const double l = NewList();
    Call("ds_map_add_list", {R(m), S("k"), R(l)});
    const std::string text = Write("ds_map_write", m);
    const double copy = Num("ds_map_create", {});
    Call("ds_map_read", {R(copy), S(text.c_str())});
    // The copy holds the list's id as an ordinary number. Were the mark written and read back, two
    // maps would claim the same list.
    EXPECT_EQ(Call("ds_map_is_list", {R(copy), S("k")}).real, 0.0);
    EXPECT_EQ(Num("ds_map_find_value", {R(copy), S("k")}), l);
    // A hostile text that sets the mark bits owns nothing either.
    Call("ds_list_read", {R(l), S("2F010000"
                                  "01000000"
                                  "00000040"
                                  "0000000000000000")});
    // The word 00000040 is 0x40000000, a kind of 0 with one high bit set. The reader has to drop
    // the bit, or the item could pass for a nested container.
    EXPECT_EQ(Call("ds_list_is_list", {R(l), R(0)}).real, 0.0);
}

TEST_F(DsTextFormTest, RoundTripOfEveryKind) {
    const double s = Num("ds_stack_create", {});
    // 1LL << 40 does not fit in 32 bits, so the round trip fails if an Int64 payload loses its
    // upper half.
    Call("ds_stack_push", {R(s), S("a"), R(2.5), I64(1LL << 40)});
    const double s2 = Num("ds_stack_create", {});
    Call("ds_stack_read", {R(s2), S(Write("ds_stack_write", s).c_str())});
    EXPECT_EQ(Write("ds_stack_write", s2), Write("ds_stack_write", s));

    const double q = Num("ds_queue_create", {});
    Call("ds_queue_enqueue", {R(q), S("x"), S("y")});
    Call("ds_queue_dequeue", {R(q)});
    const double q2 = Num("ds_queue_create", {});
    Call("ds_queue_read", {R(q2), S(Write("ds_queue_write", q).c_str())});
    EXPECT_EQ(Text(Call("ds_queue_head", {R(q2)})), "y");
    EXPECT_EQ(Num("ds_queue_size", {R(q2)}), 1);

    const double p = Num("ds_priority_create", {});
    Call("ds_priority_add", {R(p), S("lo"), R(1)});
    Call("ds_priority_add", {R(p), S("hi"), R(8)});
    const double p2 = Num("ds_priority_create", {});
    Call("ds_priority_read", {R(p2), S(Write("ds_priority_write", p).c_str())});
    EXPECT_EQ(Text(Call("ds_priority_find_max", {R(p2)})), "hi");

    const double g = Num("ds_grid_create", {R(2), R(2)});
    Call("ds_grid_set", {R(g), R(1), R(0), S("cell")});
    // Larger than the source, so the read has to resize it to 2 by 2.
    const double g2 = Num("ds_grid_create", {R(7), R(7)});
    Call("ds_grid_read", {R(g2), S(Write("ds_grid_write", g).c_str())});
    EXPECT_EQ(Num("ds_grid_width", {R(g2)}), 2);
    EXPECT_EQ(Text(Call("ds_grid_get", {R(g2), R(1), R(0)})), "cell");

    const double m = Num("ds_map_create", {});
    Call("ds_map_add", {R(m), R(1), S("one")});
    Call("ds_map_add", {R(m), S("two"), R(2)});
    const double m2 = Num("ds_map_create", {});
    // This entry must vanish, since reading replaces the map; the size checked below is 2 and not
    // 3.
    Call("ds_map_add", {R(m2), S("old"), R(0)});
    Call("ds_map_read", {R(m2), S(Write("ds_map_write", m).c_str())});
    EXPECT_EQ(Num("ds_map_size", {R(m2)}), 2);
    EXPECT_EQ(Text(Call("ds_map_find_value", {R(m2), R(1)})), "one");
}

TEST_F(DsTextFormTest, OlderVersionsReadArraysAsRows) {
    const double l = NewList();
    // 301: one item, an array of one row holding 1 and 2.
    Call("ds_list_read", {R(l), S(("2D010000"
                                   "01000000"
                                   "02000000"
                                   "01000000"
                                   "02000000" +
                                   kReal1 + kReal2)
                                      .c_str())});
    // Version 301 keeps the row level: the record's words are kind 2, one row, two entries, which
    // gives an array of length 1 whose element is an array of length 2.
    RValue item = Call("ds_list_find_value", {R(l), R(0)});
    ASSERT_EQ(item.Kind(), RValueKind::Array);
    ASSERT_EQ(item.array->Length(), 1);
    RValue* row = item.array->ElementAt(0);
    ASSERT_EQ(row->Kind(), RValueKind::Array);
    ASSERT_EQ(row->array->Length(), 2);
    EXPECT_EQ(row->array->ElementAt(1)->real, 2.0);
    // 302 with one row: a plain array.
    Call("ds_list_read", {R(l), S(("2E010000"
                                   "01000000"
                                   "02000000"
                                   "01000000"
                                   "02000000" +
                                   kReal1 + kReal2)
                                      .c_str())});
    // The same bytes under version 302 (2E010000) lose the row level when there is a single row,
    // so 1 and 2 sit directly in the item.
    item = Call("ds_list_find_value", {R(l), R(0)});
    ASSERT_EQ(item.Kind(), RValueKind::Array);
    ASSERT_EQ(item.array->Length(), 2);
    EXPECT_EQ(item.array->ElementAt(0)->real, 1.0);
}

TEST_F(DsTextFormTest, LegacyFlagMakesEveryItemAString) {
    const double l = NewList();
    // Laid out to make sense in both readings. As a legacy record it is a kind word, an eight-byte
    // double and a length with its text, and kind 0 still yields the text "hi". As a plain record
    // it is the Real 1, and the bytes after it are left over.
    const std::string text = "2D010000"
                             "01000000"
                             "00000000"
                             "000000000000F03F"
                             "02000000"
                             "6869";
    Call("ds_list_read", {R(l), S(text.c_str()), R(1)});
    EXPECT_EQ(Text(Call("ds_list_find_value", {R(l), R(0)})), "hi");
    // Two arguments only: no legacy flag, the record is a Real and the rest is ignored.
    Call("ds_list_read", {R(l), S(text.c_str())});
    EXPECT_EQ(Num("ds_list_find_value", {R(l), R(0)}), 1);
    // With four arguments the third is not taken as the legacy flag, and the record reads as the
    // Real 1 again.
    Call("ds_list_read", {R(l), S(text.c_str()), R(1), R(1)});
    EXPECT_EQ(Num("ds_list_find_value", {R(l), R(0)}), 1);
}

TEST_F(DsTextFormTest, UnsupportedKindsAreLoggedAndReadAsUndefined) {
    MemoryStream s;
    RValue v = OfKind(RValueKind::Vec3);
    // The kind word 4 is written even though the value itself cannot be, so the record keeps its
    // place; no payload follows.
    DS_WriteValue(&s, &v);
    char* text = nullptr;
    s.ConvertToHex(&text);
    EXPECT_STREQ(text, "04000000");
    // ConvertToHex hands over a block from the memory manager, which the caller has to free.
    MemoryManager::Free(text);
    EXPECT_EQ(Captured().log, "Attempting to WriteValue for unsupported type 4\n");
    const double l = NewList();
    Call("ds_list_read", {R(l), S("2F010000"
                                  "01000000"
                                  "04000000")});
    EXPECT_EQ(Num("ds_list_size", {R(l)}), 1);
    EXPECT_EQ(Call("ds_list_find_value", {R(l), R(0)}).Kind(), RValueKind::Undefined);
    // Searched for instead of compared whole, because the log still holds the message from the
    // write above.
    EXPECT_NE(Captured().log.find("Attempting to ReadValue for unsupported type 4\n"), std::string::npos);
}

TEST_F(DsTextFormTest, ArraysNestedPastTheReadersDepthAreLoggedAndWrittenAsUndefined) {
    // Pins a departure: the reader follows kValueNestingLimit levels of
    // arrays, so the writer cuts deeper ones (and cycles) to undefined, and
    // says so on the log.
    RValue outer;
    RValue_MakeUndefined(&outer);
    RValue* at = &outer;
    // Builds kValueNestingLimit + 2 arrays, each the single element of the one before. The slot is
    // made undefined before the next round turns it into an array, so the innermost array ends up
    // holding undefined.
    for (int depth = 0; depth <= kValueNestingLimit + 1; ++depth) {
        at->kind = static_cast<uint32_t>(RValueKind::Array);
        at->array = RefArray_Create();
        ASSERT_TRUE(at->array->Grow(1));
        at = &at->array->items[0];
        RValue_MakeUndefined(at);
    }
    m_values.push_back(outer);
    MemoryStream s;
    DS_WriteValue(&s, &outer);
    char* text = nullptr;
    s.ConvertToHex(&text);
    std::string kept;
    // An array in the current form is kind 2 and a length, with no row count. The first
    // kValueNestingLimit arrays appear in full, and one undefined record stands for the two arrays
    // below them.
    for (int depth = 0; depth < kValueNestingLimit; ++depth)
        kept += "02000000"
                "01000000";
    EXPECT_EQ(text, kept + "05000000");
    MemoryManager::Free(text);
    // One message for the two levels cut off: the writer stops at the first array past the limit
    // and does not look into it.
    EXPECT_EQ(Captured().log, "Attempting to WriteValue for an array nested deeper than " +
                                  std::to_string(kValueNestingLimit) + "\n");

    // What was written reads back: the limit's levels, then undefined.
    const double l = NewList();
    const std::string listText = std::string("2F010000"
                                             "01000000") +
                                 kept + "05000000";
    Call("ds_list_read", {R(l), S(listText.c_str())});
    EXPECT_EQ(Num("ds_list_size", {R(l)}), 1);
}

// Pins a departure: an address written by another run names nothing here,
// so a pointer read from a text is null.
TEST_F(DsTextFormTest, PointersReadBackAsNull) {
    const double l = NewList();
    Call("ds_list_read", {R(l), S("2F010000"
                                  "01000000"
                                  "03000000"
                                  "EFBEADDE00000000")});
    RValue* item = DS_FindList(int(l))->GetItem(0);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->Kind(), RValueKind::Pointer);
    EXPECT_EQ(item->ptr, nullptr);
}

TEST_F(DsTextFormTest, HexIsReadInEitherCaseUpToTheFirstBadPair) {
    const double l = NewList();
    // A complete list with one Real 1 in lower-case digits. ZZ is no hex pair, so the bytes end
    // there, and the valid pair 99 after it is not read.
    Call("ds_list_read", {R(l), S("2f0100000100000000000000000000000000f03fZZ99")});
    EXPECT_EQ(Num("ds_list_find_value", {R(l), R(0)}), 1);
}

// Builds a list text with one item: depth arrays, each of length 1, around an undefined value.
// Nested(2) gives the pair 02000000 01000000 twice and then 05000000.
std::string Nested(int depth) {
    std::string text = "2F010000"
                       "01000000";
    for (int i = 0; i < depth; ++i)
        text += "02000000"
                "01000000";
    return text + "05000000";
}

// Hostile texts: each reader refuses them and leaves the container as it was.
// Other than the versions, the rows pin departures: a text whose counts
// promise more records than its bytes hold plus one zero record per byte, an
// array nesting past kValueNestingLimit and queue slots outside the storage are refused
// where the counts would otherwise be taken as they stand.
TEST_F(DsTextFormTest, HostileTextsAreRefusedCleanly) {
    struct Row {
        const char* what;
        const char* create;
        const char* read;
        const char* write;
        std::string text;
    };
    // Some counts, worked out: 00000001 is 16777216 list items in a text of eight bytes. The stack
    // row asks for 10 records where eight bytes allow 8. The small grid asks for 256 * 256 = 65536
    // cells. The huge grid is 65536 by 65536, whose product is 2 to the 32nd and wraps to 0 in 32
    // bits, so a check made on a 32-bit product would let it pass. The queue rows have tail 1 with
    // head 2, and tail 5 with capacity 2.
    const Row rows[] = {
        {"list huge count", "ds_list_create", "ds_list_read", "ds_list_write",
         "2F010000"
         "FFFFFFFF"},
        {"list huge array", "ds_list_create", "ds_list_read", "ds_list_write",
         "2F010000"
         "01000000"
         "02000000"
         "FFFFFF0F" +
             kReal1},
        // Counts beyond what the bytes left and one zero record per byte of
        // the text can pay for.
        {"list count the text cannot pay for", "ds_list_create", "ds_list_read", "ds_list_write",
         "2F010000"
         "00000001"},
        {"list array count the text cannot pay for", "ds_list_create", "ds_list_read", "ds_list_write",
         "2F010000"
         "01000000"
         "02000000"
         "00010000"},
        {"stack zero records past what the text pays for", "ds_stack_create", "ds_stack_read",
         "ds_stack_write",
         "67000000"
         "0A000000"},
        {"grid cells the text cannot pay for", "ds_grid_create", "ds_grid_read", "ds_grid_write",
         "5B020000"
         "00010000"
         "00010000"},
        {"list deep nesting", "ds_list_create", "ds_list_read", "ds_list_write", Nested(kValueNestingLimit + 1)},
        {"list other version", "ds_list_create", "ds_list_read", "ds_list_write",
         "CB000000"
         "00000000"},
        {"list short version", "ds_list_create", "ds_list_read", "ds_list_write", "2F01"},
        {"queue head after tail", "ds_queue_create", "ds_queue_read", "ds_queue_write",
         "CB000000"
         "01000000"
         "02000000"
         "02000000" +
             kReal1 + kReal2},
        {"queue tail beyond capacity", "ds_queue_create", "ds_queue_read", "ds_queue_write",
         "CB000000"
         "05000000"
         "00000000"
         "02000000" +
             kReal1 + kReal2},
        {"queue huge capacity", "ds_queue_create", "ds_queue_read", "ds_queue_write",
         "CB000000"
         "00000000"
         "00000000"
         "FFFFFF7F"},
        {"grid huge size", "ds_grid_create", "ds_grid_read", "ds_grid_write",
         "5B020000"
         "00000100"
         "00000100"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        const double id =
            r.create == std::string("ds_grid_create") ? Num(r.create, {R(1), R(1)}) : Num(r.create, {});
        // The container starts with one entry, so a reader that clears before it has checked the
        // text is caught by the comparison below.
        if (r.create == std::string("ds_list_create")) Call("ds_list_add", {R(id), S("kept")});
        if (r.create == std::string("ds_stack_create")) Call("ds_stack_push", {R(id), S("kept")});
        if (r.create == std::string("ds_queue_create")) Call("ds_queue_enqueue", {R(id), S("kept")});
        if (r.create == std::string("ds_priority_create")) Call("ds_priority_add", {R(id), S("kept"), R(1)});
        if (r.create == std::string("ds_grid_create")) Call("ds_grid_set", {R(id), R(0), R(0), S("kept")});
        const std::string before = Write(r.write, id);
        EXPECT_EQ(Raised(r.read, {R(id), S(r.text.c_str())}), "");
        EXPECT_EQ(Write(r.write, id), before);
    }
}

// A text that ends early reads zeros for what is missing: a count read past
// the end is 0 and a record read past it is the Real 0 (with the legacy flag
// the empty String), and a text's length word promises no more than is left.
TEST_F(DsTextFormTest, ShortTextsReadZerosForWhatIsMissing) {
    struct Row {
        const char* what;
        const char* create;
        const char* read;
        const char* write;
        std::string text;
        bool legacy;
        std::string written; // what the container writes after the read
    };
    const std::string kEmptyString = "01000000"
                                     "00000000";
    // Five promised items with one present give that item and four zeros. A count cut to its first
    // byte 01 reads as 0, not 1, and a Real with two of its eight bytes reads as 0. A string that
    // claims 7FFFFFFF bytes with two left becomes those two, and its length is written back as 2.
    // A grid without its height becomes 2 by 0, with no cells.
    const Row rows[] = {
        {"list truncated", "ds_list_create", "ds_list_read", "ds_list_write",
         "2F010000"
         "05000000" +
             kReal1,
         false,
         "2F010000"
         "05000000" +
             kReal1 + kReal0 + kReal0 + kReal0 + kReal0},
        {"list count missing", "ds_list_create", "ds_list_read", "ds_list_write", "2F010000", false,
         "2F010000"
         "00000000"},
        {"list count cut", "ds_list_create", "ds_list_read", "ds_list_write", "2F01000001", false,
         "2F010000"
         "00000000"},
        {"list records missing", "ds_list_create", "ds_list_read", "ds_list_write",
         "2F010000"
         "02000000",
         false,
         "2F010000"
         "02000000" +
             kReal0 + kReal0},
        {"list payload missing", "ds_list_create", "ds_list_read", "ds_list_write",
         "2F010000"
         "01000000"
         "00000000"
         "0000",
         false,
         "2F010000"
         "01000000" +
             kReal0},
        {"list string cut", "ds_list_create", "ds_list_read", "ds_list_write",
         "2F010000"
         "01000000"
         "01000000"
         "FFFFFF7F"
         "6868",
         false,
         "2F010000"
         "01000000"
         "01000000"
         "02000000"
         "6868"},
        {"list array cut", "ds_list_create", "ds_list_read", "ds_list_write",
         "2F010000"
         "01000000"
         "02000000"
         "02000000" +
             kReal2,
         false,
         "2F010000"
         "01000000"
         "02000000"
         "02000000" +
             kReal2 + kReal0},
        {"list legacy records missing", "ds_list_create", "ds_list_read", "ds_list_write",
         "2F010000"
         "02000000",
         true,
         "2F010000"
         "02000000" +
             kEmptyString + kEmptyString},
        {"stack truncated", "ds_stack_create", "ds_stack_read", "ds_stack_write",
         "67000000"
         "02000000" +
             kReal1,
         false,
         "67000000"
         "02000000" +
             kReal1 + kReal0},
        // One zero record per byte of the text: eight for these eight.
        {"stack records missing", "ds_stack_create", "ds_stack_read", "ds_stack_write",
         "67000000"
         "08000000",
         false,
         "67000000"
         "08000000" +
             kReal0 + kReal0 + kReal0 + kReal0 + kReal0 + kReal0 + kReal0 + kReal0},
        {"priority values missing", "ds_priority_create", "ds_priority_read", "ds_priority_write",
         "F7010000"
         "01000000" +
             kReal1,
         false,
         "F7010000"
         "01000000" +
             kReal1 + kReal0},
        {"grid truncated", "ds_grid_create", "ds_grid_read", "ds_grid_write",
         "5B020000"
         "02000000"
         "02000000" +
             kReal1,
         false,
         "5B020000"
         "02000000"
         "02000000" +
             kReal1 + kReal0 + kReal0 + kReal0},
        {"grid height missing", "ds_grid_create", "ds_grid_read", "ds_grid_write",
         "5B020000"
         "02000000",
         false,
         "5B020000"
         "02000000"
         "00000000"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        const double id =
            r.create == std::string("ds_grid_create") ? Num(r.create, {R(1), R(1)}) : Num(r.create, {});
        if (r.create == std::string("ds_list_create")) Call("ds_list_add", {R(id), S("kept")});
        if (r.create == std::string("ds_stack_create")) Call("ds_stack_push", {R(id), S("kept")});
        if (r.create == std::string("ds_priority_create")) Call("ds_priority_add", {R(id), S("kept"), R(1)});
        if (r.create == std::string("ds_grid_create")) Call("ds_grid_set", {R(id), R(0), R(0), S("kept")});
        EXPECT_EQ(Raised(r.read, {R(id), S(r.text.c_str()), R(r.legacy ? 1 : 0)}), "");
        // The seeded "kept" appears in no expected text, which shows that the old content is
        // replaced.
        EXPECT_EQ(Write(r.write, id), r.written);
    }
    // A queue's slots past the end read as zeros: tail 1, head 0, two slots.
    const double q = Num("ds_queue_create", {});
    Call("ds_queue_read", {R(q), S(("CB000000"
                                    "01000000"
                                    "00000000"
                                    "02000000" +
                                    kReal1)
                                       .c_str())});
    EXPECT_EQ(Num("ds_queue_size", {R(q)}), 1);
    EXPECT_EQ(Num("ds_queue_dequeue", {R(q)}), 1);
    // A map's missing pairs are the key 0 with the value 0, added once.
    const double m = Num("ds_map_create", {});
    Call("ds_map_read", {R(m), S(("93010000"
                                  "03000000" +
                                  kReal1 + kReal2)
                                     .c_str())});
    // Three pairs are promised: 1 = 2 is present, and the other two both read as 0 = 0, of which
    // one is kept, so the size is 2.
    EXPECT_EQ(Num("ds_map_size", {R(m)}), 2);
    EXPECT_EQ(Num("ds_map_find_value", {R(m), R(1)}), 2);
    EXPECT_EQ(Call("ds_map_exists", {R(m), R(0)}).real, 1.0);
    EXPECT_EQ(Num("ds_map_find_value", {R(m), R(0)}), 0);
}

TEST_F(DsTextFormTest, HostileMapTextsLeaveTheMapEmpty) {
    const double m = Num("ds_map_create", {});
    // The count pins a departure: more pairs than the text can pay for.
    for (const std::string& text : {std::string("93010000"
                                                "00000001"),
                                    std::string("93010000"), std::string("x"), std::string("")}) {
        // Maps behave unlike the other containers: a refused text still empties them. The entry is
        // put back in each round so that every read has something to remove.
        Call("ds_map_add", {R(m), S("old"), R(1)});
        Call("ds_map_read", {R(m), S(text.c_str())});
        EXPECT_EQ(Num("ds_map_size", {R(m)}), 0) << text;
    }
}

TEST_F(DsTextFormTest, OldestMapFormat) {
    const double m = Num("ds_map_create", {});
    // An entry is a digit, a colon, the key, a comma and the value. Digit 1 goes with a text key
    // and a number value, 2 with a number key and a text value, 0 with two numbers. Texts are hex
    // bytes, so 6869 is "hi"; doubles stand with the high byte first here, 3FF0000000000000 for 1,
    // the reverse of the record format.
    Call("ds_map_read", {R(m), S("1:6869,3FF0000000000000")});
    EXPECT_EQ(Num("ds_map_find_value", {R(m), S("hi")}), 1);
    Call("ds_map_read", {R(m), S("2:4000000000000000,6162")});
    EXPECT_EQ(Num("ds_map_size", {R(m)}), 1);
    EXPECT_EQ(Text(Call("ds_map_find_value", {R(m), R(2)})), "ab");
    // The key has 24 digits; the first sixteen are the double 1, and the extra FFFFFFFF does not
    // change the key.
    Call("ds_map_read", {R(m), S("0:3FF0000000000000FFFFFFFF,4000000000000000")});
    EXPECT_EQ(Num("ds_map_find_value", {R(m), R(1)}), 2);
    Call("ds_map_read", {R(m), S("1:61,3FF0000000000000,1:62,4000000000000000")});
    EXPECT_EQ(Num("ds_map_find_value", {R(m), S("a")}), 1);
    EXPECT_EQ(Num("ds_map_find_value", {R(m), S("b")}), 2);
    // No duplicate test: both entries stay and lookups find the first.
    Call("ds_map_read", {R(m), S("1:61,3FF0000000000000,1:61,4000000000000000")});
    EXPECT_EQ(Num("ds_map_size", {R(m)}), 2);
    EXPECT_EQ(Num("ds_map_find_value", {R(m), S("a")}), 1);
    // Deletes one entry only, the first, and so uncovers the second with its value 2.
    Call("ds_map_delete", {R(m), S("a")});
    EXPECT_EQ(Num("ds_map_find_value", {R(m), S("a")}), 2);
}

} // namespace
