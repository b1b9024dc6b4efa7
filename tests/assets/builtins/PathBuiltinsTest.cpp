// Path built-ins: new paths, queries of missing paths, edits and the
// errors of copying and deleting.
#include "assets/builtins/ResourceBuiltins.h"
#include "assets/builtins/ResourceTestSupport.h"
#include "assets/path/Path.h"

#include <gtest/gtest.h>

using namespace restest;

namespace {

// Drives the path built-ins by index and reads the outcome back through the path queries. The path
// table is shared by the whole program, so it is emptied before and after a test; that is why the
// first path added in a test has index 0. A test adds its paths, edits them through Invoke, and
// compares numbers, names or raised texts.
class PathBuiltins : public ::testing::Test {
protected:
    void SetUp() override { Path_FreeAll(); }
    void TearDown() override { Path_FreeAll(); }
};

TEST_F(PathBuiltins, NewPathsTakeConsecutiveIndexesAndGeneratedNames) {
    EXPECT_EQ(Num(F_PathAdd, {}), 0);
    EXPECT_EQ(Num(F_PathAdd, {}), 1);
    // The generated name ends in the path's own index, and a new path has no points and length 0.
    EXPECT_EQ(Str(F_PathGetName, {R(0)}), "__newpath0");
    EXPECT_EQ(Str(F_PathGetName, {R(1)}), "__newpath1");
    EXPECT_EQ(Num(F_PathGetNumber, {R(1)}), 0);
    EXPECT_EQ(Num(F_PathGetLength, {R(1)}), 0);
    EXPECT_EQ(Num(F_PathExists, {R(1)}), 1);
}

TEST_F(PathBuiltins, MissingPathsAnswerTheirDefaults) {
    // Adding and then deleting leaves index 0 as a slot that was once in use. The table below also
    // tries -1 and 7, which were not handed out at all, and expects the same kind of answer.
    ASSERT_EQ(Num(F_PathAdd, {}), 0);
    ASSERT_EQ(Num(F_PathDelete, {R(0)}), 1);
    struct Case {
        const char* name;
        BuiltinRoutine routine;
        std::vector<RValue> args;
        double expected;
    };
    // Existence and the closed flag answer 0 for a missing path; the other queries answer -1,
    // which differs from the 0 that an existing path without points gives for its number and
    // length.
    const Case cases[] = {
        {"exists", F_PathExists, {R(0)}, 0},
        {"length", F_PathGetLength, {R(0)}, -1},
        {"kind", F_PathGetKind, {R(0)}, -1},
        {"closed", F_PathGetClosed, {R(0)}, 0},
        {"precision", F_PathGetPrecision, {R(0)}, -1},
        {"number", F_PathGetNumber, {R(0)}, -1},
        {"point x", F_PathGetPointX, {R(0), R(0)}, -1},
        {"x", F_PathGetX, {R(0), R(0.5)}, -1},
        {"negative index", F_PathGetLength, {R(-1)}, -1},
        {"past the end", F_PathGetSpeed, {R(7), R(0)}, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Num(c.routine, c.args), c.expected) << c.name;
    EXPECT_EQ(Str(F_PathGetName, {R(0)}), "<undefined>");
}

TEST_F(PathBuiltins, PointsOutsideThePathReadThePlaceholder) {
    ASSERT_EQ(Num(F_PathAdd, {}), 0);
    Invoke(F_PathAddPoint, "path_add_point", {R(0), R(10), R(20), R(50)});
    Invoke(F_PathAddPoint, "path_add_point", {R(0), R(30), R(40), R(60)});
    EXPECT_EQ(Num(F_PathGetPointX, {R(0), R(1)}), 30);
    EXPECT_EQ(Num(F_PathGetPointY, {R(0), R(1)}), 40);
    EXPECT_EQ(Num(F_PathGetPointSpeed, {R(0), R(1)}), 60);
    EXPECT_EQ(Num(F_PathGetPointX, {R(0), R(5)}), 0);
    EXPECT_EQ(Num(F_PathGetPointSpeed, {R(0), R(5)}), 1);
}

TEST_F(PathBuiltins, PrecisionIsHeldBetweenZeroAndEight) {
    ASSERT_EQ(Num(F_PathAdd, {}), 0);
    // Values outside the range are moved to the nearer end: 20 becomes 8 and -3 becomes 0.
    Invoke(F_PathSetPrecision, "path_set_precision", {R(0), R(20)});
    EXPECT_EQ(Num(F_PathGetPrecision, {R(0)}), 8);
    Invoke(F_PathSetPrecision, "path_set_precision", {R(0), R(-3)});
    EXPECT_EQ(Num(F_PathGetPrecision, {R(0)}), 0);
}

TEST_F(PathBuiltins, AppendingAPathToItselfDoublesItsPoints) {
    ASSERT_EQ(Num(F_PathAdd, {}), 0);
    Invoke(F_PathAddPoint, "path_add_point", {R(0), R(0), R(0), R(100)});
    Invoke(F_PathAddPoint, "path_add_point", {R(0), R(10), R(0), R(100)});
    // Source and destination are the same list, so the number of points to copy has to be fixed
    // before the list grows. Points 0, 10 become 0, 10, 0, 10, which puts x 0 at index 2 and x 10
    // at index 3.
    Invoke(F_PathAppend, "path_append", {R(0), R(0)});
    EXPECT_EQ(Num(F_PathGetNumber, {R(0)}), 4);
    EXPECT_EQ(Num(F_PathGetPointX, {R(0), R(2)}), 0);
    EXPECT_EQ(Num(F_PathGetPointX, {R(0), R(3)}), 10);
}

TEST_F(PathBuiltins, CopiesAndDeletionsOfMissingPathsRaise) {
    ASSERT_EQ(Num(F_PathAdd, {}), 0);
    struct Case {
        const char* name;
        BuiltinRoutine routine;
        std::vector<RValue> args;
        const char* message;
    };
    // For assign and append the first argument is the path that changes and the second is the
    // source. Assigning path 0 to itself has its own message, while a missing path on either side
    // of an assignment gives one shared text; append tells the two sides apart.
    const Case cases[] = {
        {"path_duplicate", F_PathDuplicate, {R(4)}, "Trying to duplicate non-existing path."},
        {"path_delete", F_PathDelete, {R(4)}, "Trying to delete non-existing path."},
        {"path_assign", F_PathAssign, {R(0), R(0)}, "ERROR: Can not assign a path to itself!"},
        {"path_assign", F_PathAssign, {R(0), R(4)}, "Error assigning a path."},
        {"path_assign", F_PathAssign, {R(9), R(0)}, "Error assigning a path."},
        {"path_append", F_PathAppend, {R(4), R(0)}, "Appending to non-existing path."},
        {"path_append", F_PathAppend, {R(0), R(4)}, "Appending a non-existing path."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Raised(c.routine, c.name, c.args), c.message) << c.name;
    // Deleting twice: the second raises.
    EXPECT_EQ(Num(F_PathDelete, {R(0)}), 1);
    EXPECT_EQ(Raised(F_PathDelete, "path_delete", {R(0)}), "Trying to delete non-existing path.");
}

TEST_F(PathBuiltins, DuplicateAndAssignCopyThePoints) {
    ASSERT_EQ(Num(F_PathAdd, {}), 0);
    Invoke(F_PathAddPoint, "path_add_point", {R(0), R(5), R(6), R(70)});
    EXPECT_EQ(Num(F_PathDuplicate, {R(0)}), 1);
    // The copy gets a name generated from its own index, not the name of path 0.
    EXPECT_EQ(Str(F_PathGetName, {R(1)}), "__newpath1");
    EXPECT_EQ(Num(F_PathGetPointY, {R(1), R(0)}), 6);
    // Path 2 starts without points, so the speed 70 read below can only have come from the
    // assignment.
    ASSERT_EQ(Num(F_PathAdd, {}), 2);
    Invoke(F_PathAssign, "path_assign", {R(2), R(0)});
    EXPECT_EQ(Num(F_PathGetPointSpeed, {R(2), R(0)}), 70);
    // Edits of a missing path change nothing and raise nothing.
    EXPECT_EQ(Raised(F_PathAddPoint, "path_add_point", {R(8), R(1), R(1), R(1)}), "");
}

} // namespace
