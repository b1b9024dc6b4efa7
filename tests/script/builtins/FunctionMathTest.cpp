// The one registration of the core built-ins: names, counts and order, since
// compiled game code is linked against the function numbers.
#include "script/builtins/FunctionMath.h"

#include "core/code/BuiltinRegistry.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// One expected table entry, found by its distance from the start of the block that a single
// registration adds.
struct Pinned {
    int offset; // from the first of the 138
    const char* name;
    // Held at -1 for entries such as choose, which take a varying number of arguments.
    int argumentCount;
};

TEST(FunctionMathInit, RegistersTheCoreBuiltinsInTheirFixedOrder) {
    // Function_Math_Init appends, and another test in the same process may have run it already, so
    // offsets count from here and not from 0.
    const int first = Builtin_Count();
    Function_Math_Init();
    // Fatal on a mismatch, because the offsets below, up to 137, mean nothing in a block of
    // another size.
    ASSERT_EQ(Builtin_Count(), first + 138);

    const Pinned pinned[] = {
        {0, "is_bool", 1},
        {13, "kxAsm", 1},
        {14, "method", 2},
        {21, "instanceof", 1},
        {22, "array_length", 1},
        {23, "array_length_1d", 1},
        {30, "array_get_2D", 2},
        {35, "array_create", -1},
        {42, "array_sort", 2},
        {43, "@@array_set_owner@@", 1},
        {44, "random", 1},
        {49, "random_get_seed", 0},
        {86, "choose", -1},
        {88, "lerp", 3},
        {93, "ptr", 1},
        {94, "string_format", 3},
        {108, "string_set_byte_at", 3},
        {120, "string_hash_to_newline", 1},
        {121, "point_distance", 4},
        {125, "point_distance_3d", 6},
        {134, "angle_difference", 1},
        {135, "weak_ref_create", 1},
        {136, "weak_ref_alive", 1},
        {137, "weak_ref_any_alive", -1},
    };
    for (const Pinned& p : pinned) {
        const BuiltinFunction* entry = Builtin_Get(first + p.offset);
        // Has to be fatal too, as the next lines dereference entry.
        ASSERT_NE(entry, nullptr) << p.name;
        EXPECT_STREQ(entry->name, p.name) << "at " << p.offset;
        EXPECT_EQ(entry->argumentCount, p.argumentCount) << p.name;
        EXPECT_NE(entry->function, nullptr) << p.name;
    }

    EXPECT_EQ(Builtin_Get(first + 22)->function, Builtin_Get(first + 23)->function)
        << "array_length and array_length_1d share one function";
    EXPECT_EQ(Builtin_Get(first + 50)->function, Builtin_Get(first + 51)->function)
        << "randomize = randomise";
    EXPECT_EQ(Builtin_Get(first + 127)->function, Builtin_Get(first + 128)->function)
        << "dot_product_normalised = dot_product_normalized";
    EXPECT_EQ(Builtin_Get(first + 130)->function, Builtin_Get(first + 131)->function)
        << "dot_product_3d_normalised = dot_product_3d_normalized";
    // Neighbours 21 and 22 must differ, which shows that the shared pair starts at array_length
    // and that equal pointers are not simply the rule throughout the table.
    EXPECT_NE(Builtin_Get(first + 21)->function, Builtin_Get(first + 22)->function);
}

} // namespace
