// The text built-ins: their rows, the order of the graphics group, the text
// form of drawn values and measuring through the built-in table.
#include "render/font/FontSupport.h"
#include "render/BuiltinRows.h"

#include "core/memory/MemoryManager.h"
#include "render/builtins/GraphicsRegistration.h"
#include "render/builtins/TextBuiltins.h"

namespace {

using namespace fonttest;

// Hands back one pair per built-in, its name and argument count, in registration order; the order
// is part of what the tests compare.
std::vector<std::pair<std::string, int>> TextBuiltins_Rows(void (*registration)()) {
    return BuiltinRows_Of(registration);
}

class TextBuiltinsTest : public FontFixture {
protected:
    // The function table is global, so it is emptied before the base fixture goes down and no row
    // leaks into the next test.
    void TearDown() override {
        Code_Function_Free();
        FontFixture::TearDown();
    }

    // Calls the built-in of that name with the arguments.
    RValue Call(const char* name, std::vector<RValue> args) {
        // The table is rebuilt on each call, so the lookup sees only the text family. State set by
        // one call, such as an alignment, lives outside the table and is still there for the next,
        // which the set and get pairs below rely on.
        Code_Function_Free();
        GraphicsBuiltins_RegisterText();
        int number = -1;
        EXPECT_TRUE(Code_Function_Find(name, &number)) << name;
        BuiltinRoutine routine = nullptr;
        Code_Function_GetArguments(number, nullptr, &routine, nullptr);
        RValue result{};
        routine(&result, nullptr, nullptr, int(args.size()), args.data());
        // The arguments belong to this call, since callers build them inline and keep no handle to
        // free. The result is not freed here and passes to the caller.
        for (RValue& a : args)
            a.Free();
        return result;
    }

    static RValue Real(double x) {
        RValue v{};
        RValue_MakeReal(&v, x);
        return v;
    }
    static RValue Text(const char* text) {
        RValue v{};
        v.AssignCString(text);
        return v;
    }
};

TEST_F(TextBuiltinsTest, RowsAreNamedAndCountedInOrder) {
    // The counts add up by suffix: draw_text takes 3, ext adds 2, transformed adds 3 and colour
    // adds 5, so draw_text_ext_transformed_colour takes 3 + 2 + 3 + 5 = 13. Both spellings of
    // colour must carry the same count.
    const std::vector<std::pair<std::string, int>> expected = {
        {"draw_text", 3},
        {"draw_text_ext", 5},
        {"draw_text_colour", 8},
        {"draw_text_color", 8},
        {"draw_text_ext_colour", 10},
        {"draw_text_ext_color", 10},
        {"draw_text_transformed", 6},
        {"draw_text_ext_transformed", 8},
        {"draw_text_transformed_colour", 11},
        {"draw_text_transformed_color", 11},
        {"draw_text_ext_transformed_colour", 13},
        {"draw_text_ext_transformed_color", 13},
        {"string_width", 1},
        {"string_height", 1},
        {"string_width_ext", 3},
        {"string_height_ext", 3},
        {"draw_set_font", 1},
        {"draw_get_font", 0},
        {"draw_set_halign", 1},
        {"draw_get_halign", 0},
        {"draw_set_valign", 1},
        {"draw_get_valign", 0},
    };
    EXPECT_EQ(TextBuiltins_Rows(GraphicsBuiltins_RegisterText), expected);
}

TEST_F(TextBuiltinsTest, GraphicsGroupKeepsItsFamiliesInOrder) {
    // Each family's rows, then the whole group: the group is the families
    // one after the other, in the fixed order.
    void (*const families[])() = {GraphicsBuiltins_RegisterSpriteDraw, GraphicsBuiltins_RegisterPrimitives,
                                  GraphicsBuiltins_RegisterDisplay,    GraphicsBuiltins_RegisterSurfaces,
                                  GraphicsBuiltins_RegisterSkeletons,  GraphicsBuiltins_RegisterText};
    std::vector<std::pair<std::string, int>> concatenated;
    for (auto family : families) {
        const auto rows = TextBuiltins_Rows(family);
        concatenated.insert(concatenated.end(), rows.begin(), rows.end());
    }
    const auto group = TextBuiltins_Rows(Graphics_RegisterFunctions);
    EXPECT_EQ(group, concatenated);
    // The text family closes the group.
    ASSERT_GE(group.size(), 22u);
    // 22 is the number of rows listed in the test above, so a new text built-in changes both
    // places. The size check before it keeps the unsigned subtraction from wrapping.
    EXPECT_EQ(group[group.size() - 22].first, "draw_text");
}

TEST_F(TextBuiltinsTest, ValuesBecomeTheirTextForm) {
    struct Row {
        RValue value;
        const char* text;
    };
    // Whole numbers print without a decimal point, other reals with two decimals, and strings pass
    // through unchanged.
    const Row rows[] = {{Real(3), "3"}, {Real(2.5), "2.50"}, {Real(0.1), "0.10"}, {Text("abc"), "abc"}};
    for (const Row& row : rows) {
        char* text = nullptr;
        // The returned pointer must be the one stored in text. The macro takes text by reference,
        // so the comparison reads it after the call has filled it in.
        EXPECT_EQ(Graphics_ValueToText(&row.value, 4, &text), text);
        ASSERT_NE(text, nullptr);
        EXPECT_STREQ(text, row.text);
        // The caller owns the buffer and gives it back to the MemoryManager.
        MemoryManager::Free(text);
    }
    for (const Row& row : rows)
        const_cast<RValue&>(row.value).Free();
}

TEST_F(TextBuiltinsTest, DrawAndMeasureThroughTheTable) {
    LoadMono(6);
    Support_StringMode = true;
    renderer.ClearDraws();
    Call("draw_text", {Real(10), Real(20), Real(2.5)});
    // Four characters, the point included, at six vertices each.
    EXPECT_EQ(Vertices().size(), 4u * 6u); // "2.50"
    EXPECT_EQ(Call("string_width", {Text("ab\nabcd")}).real, 24.0);
    // Two lines: the separation of 20 once, plus the line height of 8 for the last line.
    EXPECT_EQ(Call("string_height_ext", {Text("ab\nab"), Real(20), Real(-1)}).real, 28.0);
    EXPECT_EQ(Call("string_width_ext", {Text("hello world"), Real(0), Real(30)}).real, 30.0);
    // 7 is out of range and is stored as 0.
    Call("draw_set_halign", {Real(7)});
    EXPECT_EQ(Call("draw_get_halign", {}).real, 0.0);
    Call("draw_set_valign", {Real(2)});
    EXPECT_EQ(Call("draw_get_valign", {}).real, 2.0);
    // No font 5 is loaded, so the current font becomes -1.
    Call("draw_set_font", {Real(5)});
    EXPECT_EQ(Call("draw_get_font", {}).real, -1.0);
    Call("draw_set_font", {Real(0)});
    EXPECT_EQ(Call("draw_get_font", {}).real, 0.0);
    Call("draw_set_halign", {Real(2)});
    // Read past the table this time, to show that the built-in writes the same state the text code
    // uses.
    EXPECT_EQ(Text_GetHAlign(), 2);
    Call("draw_set_valign", {Real(1)});
    EXPECT_EQ(Text_GetVAlign(), 1);
}

} // namespace
