// Built-ins that no other game of the tests calls, as a game's data file
// reaches them: each family is one game of built-in calls built by the
// databuild tool and run by the shipped runner, and what it printed is
// checked line by line.

#include "support/AssemblyGame.h"
#include "support/CallScript.h"
#include "support/TableGame.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// Runs lists of script statements as games and compares what they print with a list of expected
// lines. Each test builds one or more cases and hands them to Check, which passes them with the
// fixture's directory to tablegame::Check. Within a case the statements run in order and share
// variables and runner state, so a value shown late often depends on calls far above it. Expected
// lines pair with the show statements by position, and a call that prints a message of its own
// takes a line too. A show that is added, moved or removed therefore needs the same change at the
// same place in the expected list.
class BuiltinTableGame : public ::testing::Test {
protected:
    // The callback defaults to an empty std::function, so a test that only compares printed lines
    // passes its cases alone. The cases are brace-initialised by position: name, statements and
    // expected lines first, then optional settings such as TZ=UTC, chunk text, and a flag that the
    // drawing cases set. A case that needs a later field must write the ones before it, as empty
    // braces if need be.
    void Check(const std::vector<tablegame::Case>& cases,
               const std::function<void(const assemblygame::Run&)>& then = {}) {
        // The path comes from this fixture's own directory object, so the cases of one Check call
        // are given the same directory.
        tablegame::Check(dir.Path(), cases, then);
    }

    // GoogleTest constructs a new fixture object for each test, so each test has its own
    // GameDirectory, which lives until that test's fixture is destroyed.
    assemblygame::GameDirectory dir{"table-game"};
};

// The first region is given with its corners swapped, (1, 1) to (0, 0), and still adds 2 to four
// cells. Multiplying (1, 1) to (3, 3) by 5 then makes cell (1, 1) 10 and leaves (0, 1) at 2, so
// the mean of the top left four cells is (2 + 2 + 2 + 10) / 4 = 4. The disk of radius 0 touches
// its centre alone: (3, 3) goes from 1 to 7, and the disk of radius 1 then sums to 1 + 1 + 7 = 9.
TEST_F(BuiltinTableGame, GridRegionsDisksAndCopies) {
    // The value 1 lies in both (2, 3) and (3, 2), and the search must report (2, 3), so the lower
    // x wins. A disk wholly outside the grid has mean 0. Copying resizes the 1 x 1 grid to 4 x 4.
    // set_pre gives the new value 9, while set_post gives the old 9 and leaves 8, from which the
    // grid region calls make 8 + 10 = 18 and 18 * 2 = 36. A sort moves whole rows: ordering column
    // 0 carries the letters of column 1 along. The shuffle is checked by sum and maximum, 8 + 50 =
    // 58 and 50, which no order of the cells changes.
    Check({{"grids",
            {"g = ds_grid_create(4, 4)", "ds_grid_add_region(g, 1, 1, 0, 0, 2)",
             "ds_grid_multiply_region(g, 1, 1, 3, 3, 5)", "show ds_grid_get(g, 1, 1)",
             "show ds_grid_get(g, 0, 1)", "show ds_grid_get(g, 2, 2)", "show ds_grid_get_mean(g, 0, 0, 1, 1)",
             "show ds_grid_get_min(g, 0, 0, 3, 3)",
             // Radius 1 round (3, 3): (2, 3), (3, 2) and (3, 3); (2, 2) lies outside.
             "ds_grid_add_disk(g, 3, 3, 1, 1)", "show ds_grid_get(g, 2, 2)",
             "show ds_grid_get_disk_sum(g, 3, 3, 1)", "ds_grid_multiply_disk(g, 3, 3, 0, 7)",
             "show ds_grid_get_disk_sum(g, 3, 3, 1)", "show ds_grid_get_disk_mean(g, 3, 3, 1)",
             "show ds_grid_get_disk_min(g, 3, 3, 1)", "show ds_grid_value_disk_exists(g, 3, 3, 1, 7)",
             "show ds_grid_value_disk_exists(g, 3, 3, 1, 2)", "show ds_grid_value_disk_x(g, 3, 3, 1, 7)",
             "show ds_grid_value_disk_y(g, 3, 3, 1, 7)", "show ds_grid_value_disk_x(g, 3, 3, 1, 1)",
             "show ds_grid_value_disk_y(g, 3, 3, 1, 1)", "show ds_grid_get_disk_mean(g, 9, 9, 1)",
             "h = ds_grid_create(1, 1)", "ds_grid_copy(h, g)", "show ds_grid_width(h)",
             "show ds_grid_get(h, 3, 3)", "show ds_grid_set_pre(h, 0, 0, 9)",
             "show ds_grid_set_post(h, 0, 0, 8)", "show ds_grid_get(h, 0, 0)",
             "ds_grid_add_grid_region(h, g, 1, 1, 1, 1, 0, 0)", "show ds_grid_get(h, 0, 0)",
             "ds_grid_multiply_grid_region(h, g, 0, 0, 0, 0, 0, 0)", "show ds_grid_get(h, 0, 0)",
             "show ds_grid_get(g, 0, 0)", "s = ds_grid_create(2, 3)", "ds_grid_set(s, 0, 0, 3)",
             "ds_grid_set(s, 0, 1, 1)", "ds_grid_set(s, 0, 2, 2)", "ds_grid_set(s, 1, 0, \"c\")",
             "ds_grid_set(s, 1, 1, \"a\")", "ds_grid_set(s, 1, 2, \"b\")", "ds_grid_sort(s, 0, 1)",
             "show ds_grid_get(s, 1, 0)", "show ds_grid_get(s, 1, 2)", "ds_grid_sort(s, 0, 0)",
             "show ds_grid_get(s, 1, 0)", "show ds_grid_get(s, 0, 2)", "t = ds_grid_create(3, 3)",
             "ds_grid_set_region(t, 0, 0, 2, 2, 1)", "ds_grid_set(t, 2, 2, 50)", "ds_grid_shuffle(t)",
             "show ds_grid_get_sum(t, 0, 0, 2, 2)", "show ds_grid_get_max(t, 0, 0, 2, 2)"},
            {"10", "2", "0", "4", "0", "0", "3",  "9",  "3", "1", "1", "0", "3", "3",  "2", "3",
             "0",  "4", "7", "9", "9", "8", "18", "36", "2", "a", "c", "c", "1", "58", "50"}}});
}

// Each container is copied before its source is cleared, and the copy is then read, so a copy that
// merely shared the source's contents would fail. The write and read pairs must also keep the
// order: the stack 1, 2, 3 loses its 3 before it is written, and the stack read back pops 2, then
// 1. Destroyed containers are asked for with the type number ds_exists takes, 4 for the queue and
// 6 for the priority queue.
TEST_F(BuiltinTableGame, StacksQueuesAndPriorityQueuesCopyClearAndReadBack) {
    // Empty containers do not answer alike: the top of an empty stack is undefined, while
    // delete_max on an empty priority queue gives 0. In the priority queue b (9) leaves first, so
    // its priority becomes undefined while d still has 7. Raising a from 1 to 8 puts it above d,
    // and deleting a makes d the maximum again. The copy then holds c (5) and d (7), so delete_min
    // gives c and one entry remains.
    Check({{"sequences",
            {"s = ds_stack_create()",
             "show ds_stack_empty(s)",
             "ds_stack_push(s, 1, 2, 3)",
             "show ds_stack_size(s)",
             "show ds_stack_top(s)",
             "show ds_stack_empty(s)",
             "c = ds_stack_create()",
             "ds_stack_copy(c, s)",
             "ds_stack_clear(s)",
             "show ds_stack_size(s)",
             "show ds_stack_pop(c)",
             "t = ds_stack_create()",
             "ds_stack_read(t, ds_stack_write(c))",
             "show ds_stack_pop(t)",
             "show ds_stack_pop(t)",
             "show ds_stack_top(t)",
             "q = ds_queue_create()",
             "ds_queue_enqueue(q, \"a\", \"b\", \"c\")",
             "show ds_queue_head(q)",
             "show ds_queue_tail(q)",
             "show ds_queue_empty(q)",
             "r = ds_queue_create()",
             "ds_queue_copy(r, q)",
             "ds_queue_clear(q)",
             "show ds_queue_empty(q)",
             "u = ds_queue_create()",
             "ds_queue_read(u, ds_queue_write(r))",
             "show ds_queue_dequeue(u)",
             "show ds_queue_size(u)",
             "show ds_queue_tail(u)",
             "ds_queue_destroy(u)",
             "show ds_exists(u, 4)",
             "p = ds_priority_create()",
             "ds_priority_add(p, \"a\", 1)",
             "ds_priority_add(p, \"b\", 9)",
             "ds_priority_add(p, \"c\", 5)",
             "ds_priority_add(p, \"d\", 7)",
             "show ds_priority_size(p)",
             "show ds_priority_delete_max(p)",
             "show ds_priority_find_priority(p, \"d\")",
             "show ds_priority_find_priority(p, \"b\")",
             "ds_priority_change_priority(p, \"a\", 8)",
             "show ds_priority_find_max(p)",
             "ds_priority_delete_value(p, \"a\")",
             "show ds_priority_find_max(p)",
             "show ds_priority_empty(p)",
             "o = ds_priority_create()",
             "ds_priority_copy(o, p)",
             "ds_priority_clear(p)",
             "show ds_priority_empty(p)",
             "show ds_priority_delete_max(p)",
             "n = ds_priority_create()",
             "ds_priority_read(n, ds_priority_write(o))",
             "show ds_priority_delete_min(n)",
             "show ds_priority_size(n)",
             "ds_priority_destroy(n)",
             "show ds_exists(n, 6)"},
            {"1", "3", "3", "0", "0", "3",         "2", "1", "undefined", "a", "c", "0", "1", "a", "2",
             "c", "0", "4", "b", "7", "undefined", "a", "d", "0",         "1", "0", "c", "1", "0"}}});
}

// The second argument of ds_list_sort is the direction: 1 turns 3, 1, 2 into 1, 2, 3 and 0 turns
// it round. After the replace and set_pre the list is 7, "x", 1, which is what the copy and the
// written form must hold once the source is cleared. The shuffled list is checked by size alone,
// since its order is not fixed.
TEST_F(BuiltinTableGame, ListsAndMapsCopyClearSortAndWalk) {
    // With a single key the first and the last key of the map are the same, and the key before it
    // is undefined. The copy must keep k = 5 after k is deleted from its source. The secure save
    // goes through a buffer, and the seek to 0 stands between saving and loading so that the load
    // begins where the saved data does.
    Check({{"lists and maps",
            {"l = ds_list_create()",
             "show ds_list_empty(l)",
             "ds_list_add(l, 3, 1, 2)",
             "ds_list_sort(l, 1)",
             "show ds_list_find_value(l, 0)",
             "show ds_list_find_value(l, 2)",
             "ds_list_sort(l, 0)",
             "show ds_list_find_value(l, 0)",
             "ds_list_replace(l, 1, \"x\")",
             "show ds_list_find_value(l, 1)",
             "show ds_list_set_pre(l, 0, 7)",
             "show ds_list_find_value(l, 0)",
             "k = ds_list_create()",
             "ds_list_copy(k, l)",
             "ds_list_clear(l)",
             "show ds_list_empty(l)",
             "show ds_list_size(k)",
             "j = ds_list_create()",
             "ds_list_read(j, ds_list_write(k))",
             "show ds_list_find_value(j, 1)",
             "show ds_list_size(j)",
             "ds_list_shuffle(j)",
             "show ds_list_size(j)",
             "m = ds_map_create()",
             "show ds_map_empty(m)",
             "ds_map_add(m, \"k\", 4)",
             "show ds_map_set_pre(m, \"k\", 5)",
             "show ds_map_find_value(m, \"k\")",
             "show ds_map_find_first(m)",
             "show ds_map_find_last(m)",
             "show ds_map_find_previous(m, \"k\")",
             "show ds_map_values_to_array(m)",
             "c = ds_map_create()",
             "ds_map_copy(c, m)",
             "ds_map_delete(m, \"k\")",
             "show ds_map_empty(m)",
             "show ds_map_find_value(c, \"k\")",
             "ds_map_add(c, \"z\", \"zed\")",
             "ds_map_clear(c)",
             "show ds_map_size(c)",
             "ds_map_add(c, \"w\", 2)",
             "r = ds_map_create()",
             "ds_map_read(r, ds_map_write(c))",
             "show ds_map_find_value(r, \"w\")",
             "b = buffer_create(16, 1, 1)",
             "ds_map_secure_save_buffer(r, b)",
             "buffer_seek(b, 0, 0)",
             "e = ds_map_secure_load_buffer(b)",
             "show ds_map_find_value(e, \"w\")"},
            {"1", "1", "3", "3", "x", "7",         "7",     "1", "3", "x", "3", "3",
             "1", "5", "5", "k", "k", "undefined", "[ 5 ]", "1", "5", "0", "2", "2"}}});
}

// A real that is not whole is shown with two decimals, as 0.75 is here, so results that need a
// third go through string_format. ceil rounds towards positive infinity, giving -1 for -1.2, and
// frac keeps the sign, giving -0.75 for -2.75. arctan2 takes y before x: (1, -1) is 135 degrees,
// or 2.356 radians. The normalised products divide by both lengths, so (3, 0) and (5, 0) give 15 /
// (3 * 5) = 1, and opposite directions give -1. dcos(180) is rounded so that a tiny error cannot
// change the printed -1.
TEST_F(BuiltinTableGame, MathAnglesAndDotProducts) {
    // Inexact results are printed to three decimals.
    Check({{"math",
            {"show ceil(1.2)",
             "show ceil(-1.2)",
             "show frac(2.75)",
             "show frac(-2.75)",
             "show sqr(-3)",
             "show exp(0)",
             "show string_format(exp(1), 1, 3)",
             "show ln(1)",
             "show string_format(ln(10), 1, 3)",
             "show tan(0)",
             "show string_format(tan(1), 1, 3)",
             "show string_format(arctan(1), 1, 3)",
             "show string_format(arctan2(1, -1), 1, 3)",
             "show string_format(dsin(30), 1, 3)",
             "show round(dcos(180))",
             "show string_format(dtan(45), 1, 3)",
             "show string_format(darcsin(0.5), 1, 3)",
             "show string_format(darctan2(1, 1), 1, 3)",
             "show string_format(degtorad(180), 1, 3)",
             "show string_format(radtodeg(1), 1, 3)",
             "show point_distance(1, 1, 4, 5)",
             "show point_distance_3d(0, 0, 0, 1, 2, 2)",
             "show dot_product(1, 2, 3, 4)",
             "show dot_product_normalised(3, 0, 5, 0)",
             "show dot_product_normalized(1, 0, 0, 2)",
             "show dot_product_3d(1, 2, 3, 4, 5, 6)",
             "show dot_product_3d_normalised(0, 0, 2, 0, 0, -5)",
             "show dot_product_3d_normalized(0, 3, 0, 0, 4, 0)"},
            {"2",     "-1",    "0.75",  "-0.75", "9",  "1",     "2.718",  "0",      "2.303", "0",
             "1.557", "0.785", "2.356", "0.500", "-1", "1.000", "30.000", "45.000", "3.142", "57.296",
             "5",     "3",     "11",    "1",     "0",  "32",    "-1",     "1"}}});
}

// string_letters drops the space as well as digits and signs, so "a1-B2 c" becomes aBc, and the
// case functions leave the digit and the sign as they are. is_numeric looks at the type and not
// the text, so the string "5" answers 0. The height of a two-dimensional array is the length of
// its outer array, 2 here, and a plain number has height 0 instead of raising an error.
TEST_F(BuiltinTableGame, StringFiltersCaseAndTypeTests) {
    Check(
        {{"strings and types",
          {"show string_lower(\"AbC-1\")", "show string_upper(\"AbC-1\")", "show string_letters(\"a1-B2 c\")",
           "show string_digits(\"a1-B2 c3\")", "show is_numeric(5)", "show is_numeric(\"5\")",
           // An int32 pushed by the code becomes a real as it is made a variable.
           "show is_int32(5i)", "show is_int32(5)", "show is_vec3(5)", "show is_vec4(5)", "show is_method(5)",
           "show array_length_1d(array_create(3, 0))",
           "show array_height_2d(array_create(2, array_create(4)))", "show array_height_2d(7)"},
          {"abc-1", "ABC-1", "aBc", "123", "1", "0", "0", "0", "0", "0", "0", "3", "2", "0"}}});
}

// A date is a real whose whole part counts days and whose fraction is the time: 13:45:30 is 49530
// of 86400 seconds, or 0.5733. Weekdays count from Sunday as 0. The counts within the year start
// from 0 at its first midnight: 59 full days and 13 hours make 59 * 24 + 13 = 1429 hours, then
// 1429 * 60 + 45 = 85785 minutes and 85785 * 60 + 30 = 5147130 seconds. Spans come out positive
// whichever date is given first, as the minute span of (e, d) shows.
TEST_F(BuiltinTableGame, DatesInUniversalTime) {
    // 29 February 2024 was a Thursday; day 45351 counted from 30 December 1899.
    Check({{"dates",
            {"date_set_timezone(1)",
             "d = date_create_datetime(2024, 2, 29, 13, 45, 30)",
             "show date_date_of(d)",
             "show string_format(date_time_of(d), 1, 4)",
             "show date_get_hour(d)",
             "show date_get_minute(d)",
             "show date_get_second(d)",
             "show date_get_weekday(d)",
             "show date_get_hour_of_year(d)",
             "show date_get_minute_of_year(d)",
             "show date_get_second_of_year(d)",
             "show date_days_in_month(d)",
             "show date_leap_year(d)",
             "e = date_inc_minute(d, 15)",
             "show date_get_hour(e)",
             "show date_get_minute(e)",
             "show date_compare_datetime(d, e)",
             "show date_compare_datetime(e, d)",
             "show date_compare_datetime(d, d)",
             "show string_format(date_minute_span(e, d), 1, 3)",
             "show string_format(date_second_span(d, e), 1, 3)",
             "show string_format(date_hour_span(d, date_inc_day(d, 1)), 1, 3)",
             "show date_day_span(d, d)",
             "show string_format(date_week_span(d, date_inc_day(d, 14)), 1, 3)",
             "show string_format(date_month_span(d, date_inc_day(d, 61)), 1, 3)",
             "show string_format(date_year_span(d, date_inc_day(d, 366)), 1, 3)",
             "show date_is_today(d)",
             "show date_is_today(date_current_datetime())",
             "show date_date_string(d)",
             "show date_time_string(d)"},
            {"45351",  "0.5733", "13",    "45",    "30",    "4", "1429", "85785",    "5147130",
             "29",     "1",      "14",    "0",     "-1",    "1", "0",    "15.000",   "900.000",
             "24.000", "0",      "2.000", "2.004", "1.002", "0", "1",    "02/29/24", "13:45:30"},
            {"LC_ALL=C", "TZ=UTC"}}});
}

// The lines are written with a bar between them and the bars are replaced by chr(10) in the
// script, so no statement has to hold a line break. The readln calls step to the next line between
// reads. The third line has no line break after it, so the end of the file is reported as soon as
// it is read.
TEST_F(BuiltinTableGame, TextFilesAndInisFromStringsAndFileNames) {
    // Key lookups stay within their section: z exists in b, so asking for it in a answers 0.
    // Deleting x must leave y = 2 in the same section. After section b is deleted, reading z gives
    // the default passed in. That default is -1, which differs from the stored 3 and from a plain
    // 0, so the line shows where the value came from.
    Check({{"files",
            {"nl = chr(10)",
             "f = file_text_open_from_string(string_replace_all(\"one|2.5|three\", \"|\", nl))",
             "show file_text_read_string(f)",
             "file_text_readln(f)",
             "show file_text_read_real(f)",
             "file_text_readln(f)",
             "show file_text_read_string(f)",
             "show file_text_eof(f)",
             "file_text_close(f)",
             "ini_open_from_string(string_replace_all(\"[a]|x=1|y=2|[b]|z=3\", \"|\", nl))",
             "show ini_key_exists(\"a\", \"x\")",
             "show ini_key_exists(\"a\", \"z\")",
             "ini_key_delete(\"a\", \"x\")",
             "show ini_key_exists(\"a\", \"x\")",
             "show ini_read_real(\"a\", \"y\", 0)",
             "ini_section_delete(\"b\")",
             "show ini_section_exists(\"b\")",
             "show ini_read_real(\"b\", \"z\", -1)",
             "ini_close()",
             "show filename_name(\"/save/dir/file.txt\")",
             "show filename_dir(\"/save/dir/file.txt\")",
             "show filename_drive(\"/save/dir/file.txt\")"},
            {"one", "2.50", "three", "1", "1", "0", "0", "2", "0", "-1", "file.txt", "/save/dir", ""}}});
}

// Each write of type 1 puts down one byte, so the buffer holds 65, 66, 67, the text ABC, and
// resizing to 3 cuts off the unused fourth byte. The expected checksum is the bitwise complement
// of the usual CRC-32 of ABC: 4294967295 - 2743272264 = 1551695031. It must not be replaced by the
// value a common CRC-32 tool prints.
TEST_F(BuiltinTableGame, BuffersResizeHashAndDecode) {
    // QUJD is the base64 form of ABC. Decoding at offset 2 puts A, B and C at bytes 2, 3 and 4, so
    // the peeks give 65 and 67, and encoding three bytes from offset 2 must give the same text
    // back.
    Check({{"buffers",
            {"b = buffer_create(4, 0, 1)", "buffer_write(b, 1, 65)", "buffer_write(b, 1, 66)",
             "buffer_write(b, 1, 67)", "buffer_resize(b, 3)", "show buffer_get_size(b)",
             "show buffer_crc32(b, 0, 3)", "c = buffer_create(8, 0, 1)",
             "buffer_base64_decode_ext(c, \"QUJD\", 2)", "show buffer_peek(c, 2, 1)",
             "show buffer_peek(c, 4, 1)", "show buffer_base64_encode(c, 2, 3)"},
            {"3", "1551695031", "65", "67", "QUJD"}}});
}

// The fog and blend setters read their integers as every built-in reads
// its integer arguments, in both the argument and the array form: a colour
// word with its top bit set stays that word, and a real past 2^32 keeps its
// low 32 bits.
TEST_F(BuiltinTableGame, GpuSettersReadTheirIntegersAsTheArgumentReaderDoes) {
    // The fog getter answers its colour with the top byte set to 255: 2147483903 is 0x800000FF and
    // reads back as 0xFF0000FF, or 4278190335. Fog is switched off before the wrapped value is
    // tried, so the 1 shown can come only from 4294967297 = 2^32 + 1. In the same way 4294967301 =
    // 2^32 + 5 must give blend factor 5. The array forms take the same values by index, and the
    // untouched second factor, 2, shows that only index 0 was changed.
    Check({{"colour words and wrapped integers",
            {"gpu_set_fog(1, 4278255360, 0, 1)", "show array_get(gpu_get_fog(), 1)",
             "a = array_create(4i, 1)", "array_set(a, 1i, 2147483903)", "gpu_set_fog(a)",
             "show array_get(gpu_get_fog(), 1)", "gpu_set_fog(0, 0, 0, 1)", "gpu_set_fog(4294967297, 255, 2, 3)",
             "show array_get(gpu_get_fog(), 0)", "gpu_set_blendmode_ext(4294967301, 6)",
             "show array_get(gpu_get_blendmode_ext(), 0)", "b = array_create(4i, 2)",
             "array_set(b, 0i, 4294967301)", "gpu_set_blendmode_ext_sepalpha(b)",
             "show array_get(gpu_get_blendmode_ext_sepalpha(), 0)",
             "show array_get(gpu_get_blendmode_ext_sepalpha(), 1)"},
            {"4278255360", "4278190335", "1", "5", "5", "2"}}});
}

// The blend getters share one state, so the order of the setters matters: mode 1 sets the pair (5,
// 2), the ext call replaces it with (2, 6), and the separate alpha call leaves no simple mode to
// name, so gpu_get_blendmode answers -1. The colour write flags are set through both spellings
// with opposite values, so a second call that did nothing would show. gpu_get_state is a snapshot:
// it is taken with zfunc 3, zfunc is then set to 5, and gpu_set_state brings 3 back.
TEST_F(BuiltinTableGame, RenderStatesMatricesAndLights) {
    // Blend factors: 1 zero, 2 one, 4 inverse source colour, 5 source alpha,
    // 6 inverse source alpha; mode 1 (add) is (5, 2).
    Check(
        {{"render states",
          {"gpu_set_blendenable(0)",
           "show gpu_get_blendenable()",
           "gpu_set_ztestenable(1)",
           "show gpu_get_ztestenable()",
           "gpu_set_zwriteenable(1)",
           "show gpu_get_zwriteenable()",
           "gpu_set_alphatestenable(1)",
           "show gpu_get_alphatestenable()",
           "gpu_set_alphatestref(40)",
           "show gpu_get_alphatestref()",
           "gpu_set_zfunc(3)",
           "show gpu_get_zfunc()",
           "gpu_set_blendmode(1)",
           "show gpu_get_blendmode()",
           "show gpu_get_blendmode_src()",
           "show gpu_get_blendmode_dest()",
           "gpu_set_blendmode_ext(2, 6)",
           "show array_get(gpu_get_blendmode_ext(), 0)",
           "show array_get(gpu_get_blendmode_ext(), 1)",
           "gpu_set_blendmode_ext_sepalpha(5, 6, 2, 1)",
           "show gpu_get_blendmode_srcalpha()",
           "show gpu_get_blendmode_destalpha()",
           "show gpu_get_blendmode()",
           "show array_get(gpu_get_blendmode_ext_sepalpha(), 3)",
           "gpu_set_colourwriteenable(1, 0, 1, 0)",
           "show array_get(gpu_get_colourwriteenable(), 2)",
           "show array_get(gpu_get_colourwriteenable(), 3)",
           "gpu_set_colorwriteenable(0, 1, 0, 1)",
           "show array_get(gpu_get_colorwriteenable(), 0)",
           "show array_get(gpu_get_colorwriteenable(), 3)",
           "gpu_set_fog(1, 255, 10, 20)",
           "show array_get(gpu_get_fog(), 0)",
           "show array_get(gpu_get_fog(), 1)",
           "show array_get(gpu_get_fog(), 3)",
           "m = gpu_get_state()",
           "show ds_map_find_value(m, \"zfunc\")",
           "gpu_set_zfunc(5)",
           "gpu_set_state(m)",
           "show gpu_get_zfunc()"},
          {"0", "1",  "1", "1", "40", "3", "1", "5", "2",          "2",  "6", "2",
           "1", "-1", "1", "1", "0",  "0", "1", "1", "4278190335", "20", "3", "3"}},
         {"matrices and lights",
          {"t = matrix_build(1, 2, 3, 0, 0, 0, 1, 1, 1)",
           "v = matrix_transform_vertex(t, 10, 20, 30)",
           "show array_get(v, 0)",
           "show array_get(v, 2)",
           "u = matrix_multiply(t, t)",
           "show array_get(matrix_transform_vertex(u, 0, 0, 0), 1)",
           "o = matrix_build_projection_ortho(4, 8, 0, 2)",
           "show array_get(o, 0)",
           "show array_get(o, 5)",
           "show array_get(o, 10)",
           "p = matrix_build_projection_perspective(2, 4, 1, 3)",
           "show array_get(p, 0)",
           "show array_get(p, 5)",
           "show array_get(p, 10)",
           "show array_get(p, 11)",
           "show array_get(p, 14)",
           "matrix_stack_set(t)",
           "show array_get(matrix_stack_top(), 13)",
           "matrix_stack_push(t)",
           "show array_get(matrix_stack_top(), 13)",
           "matrix_stack_pop()",
           "show array_get(matrix_stack_top(), 13)",
           "matrix_stack_clear()",
           "show matrix_stack_is_empty()",
           "show array_get(matrix_stack_top(), 13)",
           "show draw_flush()",
           "show draw_texture_flush()",
           "draw_light_define_point(1, 10, 20, 30, 100, 255)",
           "l = draw_light_get(1)",
           "show array_get(l, 0)",
           "show array_get(l, 1)",
           "show array_get(l, 2)",
           "show array_get(l, 5)",
           "show array_get(l, 6)",
           "show draw_light_get_ambient()",
           "draw_set_lighting(1)",
           "show draw_get_lighting()"},
          {"11", "33", "4", "0.50", "0.25", "0.50", "1", "0.50", "1.50", "1",          "-1.50",      "2", "4",
           "2",  "1",  "0", "0",    "0",    "0",    "1", "10",   "100",  "4278190335", "4294967295", "1"}}});
}

// A new camera has no scripts, which reads as -1, so the script getters are called both before and
// after the setters. The view matrix keeps its x translation at index 12, where the 9 is found.
// Once the camera is destroyed its id still may be asked about, and the angle set to 30 then reads
// -1.
TEST_F(BuiltinTableGame, CamerasAndViewPorts) {
    // The view port values belong to view 0 and not to a camera, so they can be set and read after
    // the camera is gone. They are given different numbers, 5, 30, 20 and 3, so a getter that read
    // another field would be noticed.
    Check({{"cameras",
            {"c = camera_create()", "camera_set_view_speed(c, 3, 4)", "show camera_get_view_speed_x(c)",
             "show camera_get_view_speed_y(c)", "camera_set_view_angle(c, 30)",
             "show camera_get_view_angle(c)", "camera_set_view_target(c, 7)",
             "show camera_get_view_target(c)", "show camera_get_begin_script(c)",
             "show camera_get_end_script(c)", "camera_set_begin_script(c, 2)", "camera_set_end_script(c, 3)",
             "camera_set_update_script(c, 4)", "show camera_get_begin_script(c)",
             "show camera_get_end_script(c)", "show camera_get_update_script(c)",
             "camera_set_view_border(c, 5, 6)", "show camera_get_view_border_y(c)",
             "camera_set_view_mat(c, matrix_build(9, 8, 7, 0, 0, 0, 1, 1, 1))",
             "show array_get(camera_get_view_mat(c), 12)",
             // Applying a camera sets its matrices; it does not make it the active one.
             "camera_apply(c)", "show camera_get_active()", "camera_destroy(c)", "show camera_get_active()",
             "show camera_get_view_angle(c)", "view_set_yport(0, 5)", "show view_get_yport(0)",
             "view_set_wport(0, 30)", "show view_get_wport(0)", "view_set_hport(0, 20)",
             "show view_get_hport(0)", "view_set_surface_id(0, 3)", "show view_get_surface_id(0)"},
            {"3", "4", "30", "7", "-1", "-1", "2", "3", "4", "6", "9", "-1", "-1", "-1", "5", "30", "20",
             "3"}}});
}

// A layer can be named by its id or by its name, and an unknown name answers 0. layer_has_instance
// is different: where the instance is not on the layer it answers -1. Adding the instance to a
// layer gives that layer an element that stands for it. The test takes this element from index 0,
// and moving it to the lower layer takes the instance along.
TEST_F(BuiltinTableGame, LayersTheirInstancesAndElements) {
    // obj_main's instance is 100001.
    Check({{"layers",
            {"a = layer_create(10, \"upper\")",
             "b = layer_create(20, \"lower\")",
             "show layer_exists(a)",
             "show layer_exists(\"lower\")",
             "show layer_exists(\"none\")",
             "layer_x(a, 3)",
             "layer_y(a, 4)",
             "show layer_get_x(a)",
             "show layer_get_y(a)",
             "layer_hspeed(a, 1.5)",
             "layer_vspeed(a, -2)",
             "show layer_get_hspeed(a)",
             "show layer_get_vspeed(a)",
             "layer_set_visible(a, 0)",
             "show layer_get_visible(a)",
             "layer_script_end(a, 2)",
             "show layer_get_script_end(a)",
             "layer_shader(a, 3)",
             "show layer_get_shader(a)",
             "layer_add_instance(a, 100001)",
             "show layer_has_instance(a, 100001)",
             "show layer_has_instance(b, 100001)",
             "e = array_get(layer_get_all_elements(a), 0)",
             "show layer_instance_get_instance(e)",
             "show layer_get_name(layer_get_element_layer(e))",
             "layer_element_move(e, b)",
             "show layer_get_name(layer_get_element_layer(e))",
             "show layer_has_instance(b, 100001)",
             "instance_deactivate_layer(b)",
             "show instance_exists(100001)",
             "instance_activate_layer(b)",
             "show instance_exists(100001)",
             "layer_destroy_instances(b)",
             "show instance_exists(100001)"},
            {"1", "1", "0", "3", "4", "1.50", "-2", "0", "2", "3", "1", "-1", "100001", "upper", "lower", "1",
             "0", "1", "0"}}});
}

// Position and velocity use six different numbers, 1 to 6, so a swapped axis shows. The defaults
// for an unknown emitter are not uniform: gain and x are 0, but pitch is 1. A negative master gain
// is held at 0, which is why -1 reads back as 0 after the 0.25.
TEST_F(BuiltinTableGame, AudioEmittersAndTheMasterGain) {
    // The deprecated music calls print a message themselves. For audio_music_is_playing the
    // message comes before the 0 that show prints, because the call runs first. The last two calls
    // have no show, yet each still needs its message in the expected lines.
    Check(
        {{"audio",
          {"e = audio_emitter_create()", "show audio_emitter_exists(e)", "audio_emitter_position(e, 1, 2, 3)",
           "show audio_emitter_get_x(e)", "show audio_emitter_get_y(e)", "show audio_emitter_get_z(e)",
           "audio_emitter_velocity(e, 4, 5, 6)", "show audio_emitter_get_vx(e)",
           "show audio_emitter_get_vy(e)", "show audio_emitter_get_vz(e)", "audio_emitter_gain(e, 0.5)",
           "show audio_emitter_get_gain(e)", "audio_emitter_pitch(e, 2)", "show audio_emitter_get_pitch(e)",
           "audio_emitter_falloff(e, 10, 100, 1)", "audio_emitter_free(e)", "show audio_emitter_exists(e)",
           // A freed emitter keeps its record and values; an id without one
           // answers the defaults.
           "show audio_emitter_get_gain(e)", "show audio_emitter_get_pitch(e)", "show audio_emitter_get_x(e)",
           "show audio_emitter_get_gain(99)", "show audio_emitter_get_pitch(99)",
           "show audio_emitter_get_x(99)", "show audio_system_is_available()",
           "audio_set_master_gain(0, 0.25)", "show audio_get_master_gain(0)", "audio_master_gain(-1)",
           "show audio_get_master_gain(0)", "show audio_sound_is_playable(999)", "show audio_is_paused(999)",
           "show audio_music_is_playing()", "audio_play_music(0, 0)", "audio_stop_music()"},
          {"1",
           "1",
           "2",
           "3",
           "4",
           "5",
           "6",
           "0.50",
           "2",
           "0",
           "0.50",
           "2",
           "1",
           "0",
           "1",
           "0",
           "1",
           "0.25",
           "0",
           "0",
           "0",
           "audio_music_is_playing :: deprecated function",
           "0",
           "audio_play_music :: deprecated function",
           "audio_stop_music :: deprecated function"},
          // The offline device: the mixer runs without a sound card.
          {"RUNNER_AUDIO_WAV={dir}/mix.wav"},
          // The options that switch audio on.
          "  {\"id\": \"OPTN\", \"flags\": 4},\n"}});
}

// Each setter is followed by its own getter, and the values mostly differ from their neighbours,
// so a pair that used the wrong field would fail. The sprite is created at (5, 6) and moved to (7,
// 8) before it is read, so the lines cannot come from the creation arguments. Its speed is never
// set and answers the default 1. Both kinds of element are asked for again after they are
// destroyed and must then be missing from layer a.
TEST_F(BuiltinTableGame, BackgroundAndSpriteElements) {
    // Sprite 0 is the 4 x 4 sprite of the chunks.
    Check({{"elements",
            {"a = layer_create(10, \"art\")",
             "b = layer_background_create(a, 0)",
             "show layer_background_exists(a, b)",
             "layer_background_visible(b, 0)",
             "show layer_background_get_visible(b)",
             "layer_background_htiled(b, 1)",
             "show layer_background_get_htiled(b)",
             "layer_background_vtiled(b, 1)",
             "show layer_background_get_vtiled(b)",
             "layer_background_stretch(b, 1)",
             "show layer_background_get_stretch(b)",
             "layer_background_xscale(b, 2)",
             "show layer_background_get_xscale(b)",
             "layer_background_yscale(b, 3)",
             "show layer_background_get_yscale(b)",
             "layer_background_alpha(b, 0.5)",
             "show layer_background_get_alpha(b)",
             "layer_background_speed(b, 2)",
             "show layer_background_get_speed(b)",
             "layer_background_index(b, 0)",
             "show layer_background_get_index(b)",
             "show layer_background_get_sprite(b)",
             "layer_background_destroy(b)",
             "show layer_background_exists(a, b)",
             "s = layer_sprite_create(a, 5, 6, 0)",
             "layer_sprite_x(s, 7)",
             "layer_sprite_y(s, 8)",
             "show layer_sprite_get_x(s)",
             "show layer_sprite_get_y(s)",
             "layer_sprite_xscale(s, 2)",
             "show layer_sprite_get_xscale(s)",
             "layer_sprite_yscale(s, 3)",
             "show layer_sprite_get_yscale(s)",
             "layer_sprite_angle(s, 45)",
             "show layer_sprite_get_angle(s)",
             "layer_sprite_alpha(s, 0.25)",
             "show layer_sprite_get_alpha(s)",
             "show layer_sprite_get_index(s)",
             "show layer_sprite_get_speed(s)",
             "layer_sprite_destroy(s)",
             "show layer_sprite_exists(a, s)"},
            {"1", "0", "1", "1", "1", "2",  "3",    "0.50", "2", "0", "0",
             "0", "7", "8", "2", "3", "45", "0.25", "0",    "1", "0"},
            {},
            assemblygame::kSpriteAndTileset}});
}

// The tilemap starts 4 cells wide and 3 high and grows to 5 high before it is cleared to tile 3.
// Cell (3, 4) is then its last cell and lies in a row that did not exist before, so the 3 read
// there shows that the new rows are filled as well. Tileset 9 reads back as it was given, without
// being swapped for tileset 0.
TEST_F(BuiltinTableGame, TilemapsAndTileWords) {
    // Tileset 0 is "ts", of 16 x 16 tiles. Tile words: bit 28 mirror, bit 29
    // flip, bit 30 rotate, bits 0 to 18 the index.
    Check({{"tilemaps",
            {"a = layer_create(10, \"tiles\")",
             "t = layer_tilemap_create(a, 0, 0, 0, 4, 3)",
             "show layer_tilemap_exists(a, t)",
             "show tilemap_get_tileset(t)",
             "tilemap_x(t, 6)",
             "tilemap_y(t, 7)",
             "show tilemap_get_x(t)",
             "show tilemap_get_y(t)",
             "show tilemap_get_height(t)",
             "show tilemap_get_tile_width(t)",
             "show tilemap_get_tile_height(t)",
             "tilemap_set_height(t, 5)",
             "show tilemap_get_height(t)",
             "show tilemap_get_width(t)",
             "tilemap_clear(t, 3)",
             "show tilemap_get(t, 3, 4)",
             "tilemap_set_mask(t, 7)",
             "show tilemap_get_mask(t)",
             "tilemap_set_global_mask(255)",
             "show tilemap_get_global_mask()",
             "show tilemap_get_frame(t)",
             "tilemap_tileset(t, 9)",
             "show tilemap_get_tileset(t)",
             "show tileset_get_name(0)",
             "show array_length(tileset_get_uvs(0))",
             "show tile_set_mirror(5, 1)",
             "show tile_get_mirror(tile_set_mirror(5, 1))",
             "show tile_get_flip(tile_set_mirror(5, 1))",
             "show tile_set_rotate(5, 1)",
             "show tile_set_empty(tile_set_mirror(5, 1))",
             "layer_tilemap_destroy(t)",
             "show layer_tilemap_exists(a, t)"},
            {"1",   "0", "6", "7",  "3", "16",        "16", "5", "4",          "3",         "7",
             "255", "0", "9", "ts", "8", "268435461", "1",  "0", "1073741829", "268435456", "0"},
            {},
            assemblygame::kSpriteAndTileset}});
}

// The two spellings of the create call add to the same system, 5 and 2 particles, so the count of
// 7 shows that both worked. The life of 100 keeps the particles alive until they are counted.
TEST_F(BuiltinTableGame, ParticleSystemsCountTheirColouredParticles) {
    // Clearing a system removes its particles but not the system, so the count falls to 0 while it
    // still exists, and only the destroy call makes part_system_exists answer 0. The type setters
    // in between have no line of their own: they are there to be reached with valid arguments.
    Check({{"particles",
            {"ps = part_system_create()",
             "show part_system_exists(ps)",
             "pt = part_type_create()",
             "part_type_life(pt, 100, 100)",
             "part_type_scale(pt, 2, 2)",
             "part_type_orientation(pt, 0, 0, 0, 0, 0)",
             "part_type_gravity(pt, 0.1, 270)",
             "part_type_colour_mix(pt, 255, 65280)",
             "part_type_color_rgb(pt, 0, 255, 0, 255, 0, 255)",
             "part_type_alpha1(pt, 1)",
             "part_type_blend(pt, 1)",
             "part_particles_create_colour(ps, 1, 2, pt, 255, 5)",
             "part_particles_create_color(ps, 1, 2, pt, 255, 2)",
             "show part_particles_count(ps)",
             "part_system_position(ps, 10, 20)",
             "part_system_depth(ps, -5)",
             "part_system_automatic_update(ps, 0)",
             "part_system_automatic_draw(ps, 0)",
             "part_system_clear(ps)",
             "show part_particles_count(ps)",
             "show part_system_exists(ps)",
             "part_system_destroy(ps)",
             "show part_system_exists(ps)"},
            {"1", "7", "0", "1", "0"}}});
}

// Shapes drawn into a surface of 64 x 64 cleared to black, read back at
// points well inside each shape and at points its outline leaves out. The
// shapes are moved by one pixel right and down (free-form vertices are
// not); a filled rectangle reaches x2 + 1, so its colours blend across 16
// pixels: at the centre of pixel 1, 1.5 / 16 of the way, red is 231.
const std::vector<std::string> kShapeStatements = {
    "s = surface_create(64, 64)", "surface_set_target(s)", "draw_clear(0)",
    // Red down the left edge, blue down the right.
    "draw_rectangle_colour(0, 0, 15, 15, 255, 16711680, 16711680, 255, 0)", "draw_set_colour(65280)",
    "draw_ellipse(16, 0, 47, 15, 0)", "draw_roundrect_colour_ext(48, 0, 63, 15, 8, 8, 255, 255, 0)",
    "draw_line_width_colour(0, 20, 63, 20, 4, 16711680, 16711680)",
    "draw_triangle_colour(0, 26, 20, 26, 0, 46, 65280, 65280, 65280, 0)",
    "draw_circle_colour(36, 36, 8, 255, 255, 0)",
    "draw_ellipse_colour(50, 26, 63, 46, 16711680, 16711680, 1)", "draw_primitive_begin(4)",
    "draw_vertex_colour(0, 54, 65535, 1)", "draw_vertex_colour(63, 54, 65535, 1)",
    "draw_vertex_colour(0, 63, 65535, 1)", "draw_primitive_end()", "surface_reset_target()",
    "p = surface_getpixel(s, 1, 8)", "show colour_get_red(p)", "p = surface_getpixel(s, 14, 8)",
    "show colour_get_blue(p)", "show colour_get_green(p)", "show surface_getpixel(s, 31, 8)",
    "show surface_getpixel(s, 17, 1)", "show surface_getpixel(s, 55, 8)", "show surface_getpixel(s, 49, 1)",
    "show surface_getpixel(s, 30, 20)", "show surface_getpixel(s, 30, 24)", "show surface_getpixel(s, 4, 30)",
    "show surface_getpixel(s, 18, 44)", "show surface_getpixel(s, 36, 36)",
    "show surface_getpixel(s, 43, 43)", "show surface_getpixel(s, 56, 36)", "show surface_getpixel(s, 4, 57)",
    "show surface_getpixel(s, 60, 62)",
    // The outlined ellipse meets its box at the middle of its left side, not
    // at the corner.
    "show surface_getpixel(s, 51, 37)", "show surface_getpixel(s, 51, 28)"};
// One entry for each show of kShapeStatements, in the same order. Colours keep red in the low
// byte: 255 is red, 65280 green, 16711680 blue and 65535 yellow, with 0 for the cleared surface.
// Most shapes give a pair, a hit inside and a miss near an edge or corner. The circle, for
// example, is 255 at its centre (36, 36) and 0 at (43, 43), which is about 9.9 pixels away with a
// radius of 8. Blue at pixel 14 is 231 like red at pixel 1, as 14.5 / 16 * 255 is about 231.
const std::vector<std::string> kShapeLines = {"231", "231",      "0",     "65280", "0",        "255",
                                              "0",   "16711680", "0",     "65280", "0",        "255",
                                              "0",   "0",        "65535", "0",     "16711680", "0"};

// The same game with every "colour" built-in spelled "color".
std::vector<std::string> ColorSpelled(std::vector<std::string> statements) {
    // Each search starts again at the place of the last replacement. This cannot loop for ever,
    // because the text just written, "_color", no longer matches "_colour". The 7 is the length of
    // "_colour". The match needs the leading underscore, so draw_circle_colour is respelled while
    // colour_get_red, which begins with the word, stays as it is.
    for (std::string& s : statements)
        for (size_t at = s.find("_colour"); at != std::string::npos; at = s.find("_colour", at))
            s.replace(at, 7, "_color");
    // The parameter is the function's own copy, so the shared kShapeStatements keeps its spelling
    // whatever the order in which the tests run.
    return statements;
}

TEST_F(BuiltinTableGame, PrimitiveShapesFillTheirAreas) {
    // The two empty braces stand for the settings and the chunk text, which this case does
    // without, so that the flag lands in its own field.
    Check({{"shapes", kShapeStatements, kShapeLines, {}, {}, true}});
}

// Each "color" name is the same built-in as its "colour" twin: the shapes
// drawn through them fill the same pixels.
TEST_F(BuiltinTableGame, ColorSpellingsDrawAsTheirColourTwins) {
    // Derived from the shared list and not written out again, so a shape added to kShapeStatements
    // is drawn under both spellings.
    const std::vector<std::string> color = ColorSpelled(kShapeStatements);
    // Without this check a respelling that changed nothing would run the first game again and pass
    // without calling the other names. ASSERT_NE ends the test here, before a game is built.
    ASSERT_NE(color, kShapeStatements);
    // The expected lines are the same object the other spelling uses, so the two games are held to
    // equal pixels.
    Check({{"color shapes", color, kShapeLines, {}, {}, true}});
}

// The plain round rectangle in colours has corners of radius 10 (arcs of
// 5 pixels): filled, it leaves its box's corner pixel out but not the
// middle of its side, nor a pixel inside the corner's arc that an ellipse
// would leave out.
TEST_F(BuiltinTableGame, RoundRectanglesInColoursOfBothSpellings) {
    // The two cases differ in the built-in's name alone, and that name also labels the case, so a
    // failure can be traced to its spelling.
    std::vector<tablegame::Case> cases;
    // The name is turned into a std::string before the arguments are joined to it, because a char
    // pointer and a literal cannot be added. The box is about 32 pixels wide, so an ellipse
    // filling it would have a radius near 16. Pixel (3, 3) lies more than 17 from the middle and
    // would be left out by the ellipse, yet must be 255 here. Pixel (40, 16) lies to the right of
    // the box and must stay 0.
    for (const char* name : {"draw_roundrect_colour", "draw_roundrect_color"})
        cases.push_back({name,
                         {"s = surface_create(64, 64)", "surface_set_target(s)", "draw_clear(0)",
                          std::string(name) + "(0, 0, 31, 31, 255, 255, 0)", "surface_reset_target()",
                          "show surface_getpixel(s, 16, 16)", "show surface_getpixel(s, 1, 16)",
                          "show surface_getpixel(s, 1, 1)", "show surface_getpixel(s, 3, 3)",
                          "show surface_getpixel(s, 40, 16)"},
                         {"255", "255", "0", "255", "0"},
                         {},
                         {},
                         true});
    Check(cases);
}

// obj_main (self, at 0, 0) given a box body in a world of 0.1
// metres a pixel without gravity: impulses change its speed at once, by
// the impulse over the mass, read back in pixels (and degrees) a second.
TEST_F(BuiltinTableGame, PhysicsFixturesOfSelfAndImpulses) {
    // The world has to exist before the fixture is bound, and binding to -1 means self. Negative
    // friction reads back as 0, both from the fixture setter and from the later one. The mass is
    // set to 5 and the inertia to 1, so the impulse 10 gives 2 metres a second, or 2 / 0.1 = 20
    // pixels, and the local impulse -5 gives -10. One radian is about 57 degrees. The damping of 0
    // and the absent gravity keep other changes out of these speeds, and round removes small float
    // errors.
    Check(
        {{"physics",
          {"physics_world_create(0.1)", "physics_world_gravity(0, 0)", "physics_world_update_iterations(10)",
           "f = physics_fixture_create()", "physics_fixture_set_box_shape(f, 4, 4)",
           "physics_fixture_set_density(f, 2)", "physics_fixture_set_friction(f, -1)",
           "physics_fixture_set_restitution(f, 0.5)", "physics_fixture_set_collision_group(f, 1)",
           "physics_fixture_set_sensor(f, 0)", "physics_fixture_set_linear_damping(f, 0)",
           "physics_fixture_set_angular_damping(f, 0)", "physics_fixture_set_awake(f, 1)",
           "i = physics_fixture_bind(f, -1)", "show i", "show physics_get_density(i)",
           "show physics_get_friction(i)", "show physics_get_restitution(i)",
           "show physics_set_friction(i, -3)", "show physics_get_friction(i)", "physics_set_density(i, 3)",
           "show physics_get_density(i)", "physics_set_restitution(i, 0.25)",
           "show physics_get_restitution(i)", "show physics_get_density(7)",
           "show physics_test_overlap(0, 0, 0, -1)", "show physics_test_overlap(60, 60, 0, -1)",
           "physics_mass_properties(5, 0, 0, 1)", "show variable_instance_get(-1, \"phy_mass\")",
           "physics_apply_impulse(0, 0, 10, 0)",
           "show round(variable_instance_get(-1, \"phy_linear_velocity_x\"))",
           "physics_apply_local_impulse(0, 0, 0, -5)",
           "show round(variable_instance_get(-1, \"phy_linear_velocity_y\"))",
           // 1 radian a second over an inertia of 1.
           "physics_apply_angular_impulse(1)",
           "show round(variable_instance_get(-1, \"phy_angular_velocity\"))", "physics_pause_enable(1)",
           "physics_pause_enable(0)", "show physics_remove_fixture(-1, i)", "show physics_get_density(i)"},
          {"0", "2", "0", "0.50", "0", "0", "3", "0.25", "0", "1", "0", "5", "20", "-10", "57", "1", "0"}}});
}

// The default mask reads back as set; an emitter or a voice that does not
// exist answers 1.
TEST_F(BuiltinTableGame, AudioListenerMasks) {
    // The mask is set to 3 and not to 1, so the value read back cannot be confused with the 1 that
    // the unknown emitter 99 and the unknown voice 12345 answer.
    Check({{"listener",
            {"audio_set_listener_mask(3)", "show audio_get_listener_mask()",
             "show audio_emitter_get_listener_mask(99)", "show audio_sound_get_listener_mask(12345)"},
            {"3", "1", "1"},
            {"RUNNER_AUDIO_WAV={dir}/mix.wav"}}});
}

// The arguments after the layer are x, y and sprite, then the region as left, top, width and
// height, so indices 0 and 3 of the region read 1 and 6. The tile is read once with its creation
// values and again after each of them has been changed, which separates defaults from stored
// values. Once the tile is destroyed its x reads 0, but its region reads -1 and not an array.
TEST_F(BuiltinTableGame, SingleTilesAndElementBlends) {
    // The untouched blend is not printed alike for each kind of element: tiles and sprites answer
    // 4294967295, while a background answers -1. These are the same 32 bits read without and with
    // a sign, so the expected lines must keep the two forms apart. The background starts without a
    // sprite, as -1, is given sprite 0, and goes back to -1 through the change call.
    Check({{"tiles",
            {"a = layer_create(10, \"tiles\")",
             "e = layer_tile_create(a, 3, 4, 0, 1, 2, 5, 6)",
             "show layer_tile_exists(a, e)",
             "show layer_tile_get_sprite(e)",
             "show layer_tile_get_x(e)",
             "show layer_tile_get_y(e)",
             "show layer_tile_get_xscale(e)",
             "show layer_tile_get_alpha(e)",
             "show layer_tile_get_blend(e)",
             "show layer_tile_get_visible(e)",
             "r = layer_tile_get_region(e)",
             "show array_get(r, 0)",
             "show array_get(r, 3)",
             "layer_tile_x(e, 7.5)",
             "layer_tile_y(e, -2)",
             "layer_tile_xscale(e, 2)",
             "layer_tile_yscale(e, 0.5)",
             "layer_tile_alpha(e, 0.25)",
             "layer_tile_blend(e, 255)",
             "layer_tile_visible(e, 0)",
             "layer_tile_region(e, 8, 9, 4, 3)",
             "layer_tile_change(e, 2)",
             "show layer_tile_get_x(e)",
             "show layer_tile_get_y(e)",
             "show layer_tile_get_xscale(e)",
             "show layer_tile_get_yscale(e)",
             "show layer_tile_get_alpha(e)",
             "show layer_tile_get_blend(e)",
             "show layer_tile_get_visible(e)",
             "show layer_tile_get_sprite(e)",
             "show array_get(layer_tile_get_region(e), 1)",
             "layer_tile_destroy(e)",
             "show layer_tile_exists(e)",
             "show layer_tile_get_x(e)",
             "show layer_tile_get_region(e)",
             "c = layer_create(20, \"art\")",
             "s = layer_sprite_create(c, 5, 6, 0)",
             "show layer_sprite_get_blend(s)",
             "layer_sprite_blend(s, 65280)",
             "show layer_sprite_get_blend(s)",
             "layer_sprite_change(s, 0)",
             "show layer_sprite_get_sprite(s)",
             "b = layer_background_create(c, -1)",
             "show layer_background_get_blend(b)",
             "layer_background_blend(b, 16711680)",
             "show layer_background_get_blend(b)",
             "layer_background_sprite(b, 0)",
             "show layer_background_get_sprite(b)",
             "layer_background_change(b, -1)",
             "show layer_background_get_sprite(b)"},
            {"1",    "0",  "3",          "4",     "1",    "1",   "4294967295", "1", "1", "6",
             "7.50", "-2", "2",          "0.50",  "0.25", "255", "0",          "2", "9", "0",
             "0",    "-1", "4294967295", "65280", "0",    "-1",  "16711680",   "0", "-1"},
            {},
            assemblygame::kSpriteAndTileset}});
}

// obj_main has no sprite, so no skeleton: the instance's skeleton
// built-ins do nothing and give their defaults.
TEST_F(BuiltinTableGame, SkeletonBuiltinsOfAnInstanceWithoutASkeleton) {
    // The defaults differ by function and have to be kept one by one: setting or clearing an
    // animation and setting a frame give 0, while the ext, mix, attachment and bone calls give -1.
    // The map and the list are passed in empty and measured afterwards, so the zeros show that
    // nothing was written to them. skeleton_get_minmax still returns an array of four zeros, so a
    // game may index it without testing it first.
    Check({{"no skeleton",
            {"l = ds_list_create()",
             "m = ds_map_create()",
             "show skeleton_animation_set(\"walk\")",
             "show skeleton_animation_set_ext(\"walk\", 1)",
             "show skeleton_animation_mix(\"walk\", \"run\", 0.5)",
             "show skeleton_animation_clear(0)",
             "show skeleton_animation_get_frame(0)",
             "show skeleton_animation_set_frame(0, 3)",
             "show skeleton_attachment_create(\"a\", 0, 0, 0, 0, 1, 1, 0)",
             "show skeleton_attachment_create_colour(\"a\", 0, 0, 0, 0, 1, 1, 0, 255, 1)",
             "show skeleton_attachment_create_color(\"a\", 0, 0, 0, 0, 1, 1, 0, 255, 1)",
             "show skeleton_collision_draw_set(1)",
             "show skeleton_bone_data_set(\"root\", m)",
             "show skeleton_bone_state_get(\"root\", m)",
             "show skeleton_bone_state_set(\"root\", m)",
             "show ds_map_size(m)",
             "show skeleton_slot_data_instance(l)",
             "show skeleton_get_num_bounds()",
             "r = skeleton_get_minmax()",
             "show array_length(r)",
             "show array_get(r, 0)",
             "show array_get(r, 3)",
             "skeleton_find_slot(0, 0, l)",
             "show ds_list_size(l)"},
            {"0",  "-1", "-1", "0", "-1", "0", "-1", "-1", "-1", "-1",
             "-1", "-1", "-1", "0", "-1", "0", "4",  "0",  "0",  "0"}}});
}

// Slot 99 is no slot: every getter gives its default, and setters with
// values they would refuse do nothing, not even raise an error.
TEST_F(BuiltinTableGame, GamepadBuiltinsOfAnEmptySlot) {
    // Slot 99 lies above the range and -1 below it, so both ends are tried. The description is
    // read through its length, where 0 means empty text. The mapping and guid getters answer with
    // a message as their result, unlike the numeric getters, which give 0. The remove and test
    // mapping calls have no show and must add no line, otherwise the lines after them would no
    // longer match.
    Check({{"no pad",
            {"show string_length(gamepad_get_description(99))",
             "show gamepad_get_button_threshold(99)",
             "show gamepad_set_button_threshold(99, 5)",
             "show gamepad_get_axis_deadzone(99)",
             "show gamepad_set_axis_deadzone(99, 5)",
             "show gamepad_button_count(99)",
             "show gamepad_button_check(99, 32769)",
             "show gamepad_button_check_pressed(99, 32769)",
             "show gamepad_button_check_released(99, 32769)",
             "show gamepad_button_value(99, 32769)",
             "show gamepad_axis_count(99)",
             "show gamepad_hat_value(99, 0)",
             "show gamepad_hat_count(99)",
             "gamepad_remove_mapping(99)",
             "gamepad_test_mapping(99, \"x\")",
             "show gamepad_set_color(99, 255)",
             "show gamepad_set_colour(99, 255)",
             "show gamepad_get_mapping(99)",
             "show gamepad_get_guid(99)",
             "show gamepad_button_count(-1)",
             "show gamepad_get_axis_deadzone(-1)"},
            {"0", "0", "0", "0", "0", "0", "0", "0", "0", "0", "0", "0", "0", "0", "0",
             "device index out of range", "device index out of range", "0", "0"}}});
}

// Joints between the room's other instances (100001-100004, all at 0, 0)
// in a world of 0.1 metres a pixel: lengths read back in pixels, motor
// values unconverted, joint ids counted from 1 and never reused, and a
// gear of two rope joints not made.
TEST_F(BuiltinTableGame, PhysicsJointsOfEachKind) {
    // One fixture is bound to four instances first, because the joints connect the bodies that
    // binding gives them. The rope reads its second anchor back as 30 and 40 and its length as 25,
    // and setting 3 metres gives 3 / 0.1 = 30 pixels. Field 15 is 0 on the rope but the first
    // length on the pulley. There the anchors (0, -20) and (30, -20) are 20 and the square root of
    // 30 * 30 + 20 * 20, about 36, away from the bodies.
    Check({{"joints",
            {"physics_world_create(0.1)", "physics_world_gravity(0, 0)", "f = physics_fixture_create()",
             "physics_fixture_set_circle_shape(f, 4)", "physics_fixture_set_density(f, 1)",
             "physics_fixture_bind(f, 100001)", "physics_fixture_bind(f, 100002)",
             "physics_fixture_bind(f, 100003)", "physics_fixture_bind(f, 100004)",
             "j = physics_joint_rope_create(100001, 100002, 0, 0, 30, 40, 25, 0)", "show j",
             "show round(physics_joint_get_value(j, 22))", "show round(physics_joint_get_value(j, 2))",
             "show round(physics_joint_get_value(j, 3))", "show physics_joint_get_value(j, 15)",
             // Set in metres, read in pixels.
             "physics_joint_set_value(j, 22, 3)", "show round(physics_joint_get_value(j, 22))",
             "p = physics_joint_prismatic_create(100001, 100003, 0, 0, 1, 0, -10, 20, 1, 50, 2, 0, 0)",
             "show p", "show physics_joint_get_value(p, 14)", "show physics_joint_get_value(p, 7)",
             "physics_joint_enable_motor(p, 1)", "physics_joint_set_value(p, 14, 30)",
             "show physics_joint_get_value(p, 14)",
             "w = physics_joint_weld_create(100002, 100003, 0, 0, 45, 3, 0.25, 0)", "show w",
             "show physics_joint_get_value(w, 18)", "show physics_joint_get_value(w, 17)",
             // Ground anchors 2 m above body A and 3 m right of that.
             "q = physics_joint_pulley_create(100001, 100002, 0, -20, 30, -20, 0, 0, 0, 0, 1, 0)", "show q",
             "show round(physics_joint_get_value(q, 15))", "show round(physics_joint_get_value(q, 16))",
             "r = physics_joint_revolute_create(100004, 100001, 0, 0, -45, 45, 1, 0, 0, 0, 0)", "show r",
             "show physics_joint_gear_create(100001, 100002, j, j, 1)",
             "g = physics_joint_gear_create(100001, 100003, r, p, 2)", "show g", "physics_joint_delete(w)",
             "physics_joint_delete(w)", "show physics_joint_weld_create(100002, 100003, 0, 0, 0, 0, 0, 0)",
             "physics_joint_delete(g)", "physics_joint_delete(j)"},
            {"1", "25", "30",   "40", "0",  "30", "2", "50", "2", "30",
             "3", "3",  "0.25", "4",  "20", "36", "5", "-1", "6", "7"}}});
}

} // namespace
