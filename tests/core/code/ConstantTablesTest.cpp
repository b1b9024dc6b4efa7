#include "core/base/CString.h"
#include "core/code/ConstantTable.h"
#include "core/memory/MemoryManager.h"
#include "core/services/ShellServices.h"
#include "core/value/RefCountedString.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

class ConstantTables : public ::testing::Test {
protected:
    void SetUp() override {
        Code_Constant_Free();
        Code_Constant_SetPlatformHook(nullptr);
        savedHeadless = Runner_Options().headless;
        Runner_Options().headless = false;
    }
    void TearDown() override {
        Code_Constant_Free();
        Runner_Options().headless = savedHeadless;
    }
    static bool Has(const char* name) {
        RValue v;
        RValue_MakeUndefined(&v);
        const bool found = ConstantTable_FindNewest(name, &v);
        v.Free();
        return found;
    }
    static double Real(const char* name) {
        RValue v;
        RValue_MakeUndefined(&v);
        EXPECT_TRUE(ConstantTable_FindNewest(name, &v)) << name;
        EXPECT_EQ(v.Kind(), RValueKind::Real) << name;
        const double x = v.real;
        v.Free();
        return x;
    }
    static int Occurrences(const char* name) {
        int n = 0;
        for (int i = 0; i < Code_Constant_Count(); ++i)
            if (std::strcmp(Code_Constant_NameAt(i), name) == 0) ++n;
        return n;
    }
    bool savedHeadless = false;
};

TEST_F(ConstantTables, RowCountsFollowTheFormatAndSteamFlags) {
    struct Case {
        bool newFormat, steam;
        int rows;
    } cases[] = {{false, false, 511}, {false, true, 509}, {true, false, 545}, {true, true, 543}};
    int all = 0;
    Code_Constant_BuiltinRows(&all);
    EXPECT_EQ(all, 546);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.newFormat) + "/" + std::to_string(c.steam));
        Code_Constant_Free();
        Code_Constant_Init(ConstantFlags{c.newFormat, c.steam});
        EXPECT_EQ(Code_Constant_Count(), c.rows);
    }
}

// FNV-1a over "name=value\n" of every row, values as integers when whole;
// the figure was computed from the list by a separate script.
TEST_F(ConstantTables, OrderedListIsPinned) {
    int count = 0;
    const ConstantRow* rows = Code_Constant_BuiltinRows(&count);
    ASSERT_EQ(count, 546);
    EXPECT_STREQ(rows[0].name, "self");
    EXPECT_STREQ(rows[count - 1].name, "buffer_seek_end");
    uint64_t h = 0xcbf29ce484222325ull;
    for (int i = 0; i < count; ++i) {
        char line[160];
        const double v = rows[i].value;
        if (v == std::floor(v))
            std::snprintf(line, sizeof line, "%s=%" PRId64 "\n", rows[i].name, int64_t(v));
        else
            std::snprintf(line, sizeof line, "%s=%.17g\n", rows[i].name, v);
        for (const char* p = line; *p; ++p) {
            h ^= uint8_t(*p);
            h *= 0x100000001b3ull;
        }
    }
    EXPECT_EQ(h, 0xb42ff39c76203687ull);
}

TEST_F(ConstantTables, ValuesOfTheFamilies) {
    Code_Constant_Init(ConstantFlags{true, false});
    struct Case {
        const char* name;
        double value;
    } cases[] = {
        {"self", -1},          {"local", -7},          {"c_orange", 0x40A0FF},       {"c_navy", 0x800000},
        {"bm_inv_dest_colour", 10}, {"bm_src_alpha_sat", 11}, {"vk_f12", 123},     {"vk_numpad9", 105},
        {"vk_ralt", 165},      {"gp_face1", 32769},    {"gp_axisrv", 32788},         {"ev_clean_up", 12},
        {"ev_joystick2_button8", 43}, {"ev_broadcast_message", 76}, {"ev_gui", 64}, {"cr_beam", -4},
        {"cr_size_nesw", -6},  {"cr_size_all", -22},   {"pt_shape_snow", 13},        {"ef_snow", 11},
        {"os_tvos", 20},       {"phy_joint_angle", 8}, {"phy_joint_motor_speed", 7}, {"phy_joint_frequency", 18},
        {"phy_debug_render_collision_pairs", 64}, {"ugc_match_ControllerBindings", 11}, {"buffer_text", 13},
        {"ev_global_gesture_rotate_end", 76}, {"kbv_type_url", -999},
    };
    for (const Case& c : cases) {
        if (c.value == -999) {
            EXPECT_FALSE(Has(c.name)) << "only the platform layer adds " << c.name;
            continue;
        }
        EXPECT_EQ(Real(c.name), c.value) << c.name;
    }
    // Single-precision pi widened, not the double constant.
    const double pi = Real("pi");
    uint64_t bits = 0;
    std::memcpy(&bits, &pi, sizeof bits);
    EXPECT_EQ(bits, 0x400921FB60000000ull);
    // No colour-spelt twin of factor 10; the audio group twice; the five
    // asynchronous names again under their short family.
    EXPECT_FALSE(Has("bm_inv_dest_color"));
    EXPECT_EQ(Occurrences("audio_3d"), 2);
    EXPECT_EQ(Occurrences("audio_falloff_none"), 2);
    EXPECT_EQ(Occurrences("ev_system_event"), 2);
    EXPECT_EQ(Occurrences("ev_step"), 1);
}

TEST_F(ConstantTables, FirstStartUpWithAndWithoutSteam) {
    Code_Constant_Init(ConstantFlags{false, false});
    EXPECT_FALSE(Has("ev_gesture"));
    EXPECT_FALSE(Has("tf_linear"));
    EXPECT_EQ(Real("os_psp"), 2);
    EXPECT_EQ(Real("dll_cdecl"), 0);
    Code_Constant_Free();
    Code_Constant_Init(ConstantFlags{false, true});
    EXPECT_FALSE(Has("dll_cdecl"));
    EXPECT_FALSE(Has("dll_stdcall"));
    EXPECT_TRUE(Has("ty_string"));
}

TEST_F(ConstantTables, PlatformHookRunsLastWithTheSameFlags) {
    static ConstantFlags seen;
    static int countBefore = -1;
    Code_Constant_SetPlatformHook([](const ConstantFlags& f) {
        seen = f;
        countBefore = Code_Constant_Count();
        Code_Constant_AddReal("os_win32", 0);
    });
    Code_Constant_Init(ConstantFlags{true, true});
    Code_Constant_SetPlatformHook(nullptr);
    EXPECT_TRUE(seen.newFormat);
    EXPECT_TRUE(seen.steam);
    EXPECT_EQ(countBefore, 543);
    EXPECT_EQ(Code_Constant_Count(), 544);
}

TEST_F(ConstantTables, LastAddedWinsExactAndIgnoringCase) {
    Code_Constant_Init(ConstantFlags{});
    Code_Constant_AddReal("speed", 1);
    Code_Constant_AddReal("speed", 2);
    EXPECT_EQ(Real("speed"), 2);
    RValue v;
    RValue_MakeUndefined(&v);
    ASSERT_TRUE(Code_Constant_FindNoCase("SPEED", &v));
    EXPECT_EQ(v.real, 2);
    EXPECT_FALSE(Has("VK_LEFT"));
    ASSERT_TRUE(Code_Constant_FindNoCase("VK_LEFT", &v));
    EXPECT_EQ(v.real, 37);
    EXPECT_FALSE(Code_Constant_FindNoCase("vk_nothing", &v));
    EXPECT_FALSE(Code_Constant_FindNoCase("vk_lef", &v));
    v.Free();
}

// The case-insensitive lookup hands out a copy: a pointer into the values
// would dangle once the table grows.
TEST_F(ConstantTables, CaseInsensitiveResultSurvivesGrowth) {
    RValue text;
    RValue_MakeString(&text, "keep me");
    Code_Constant_Add("Greeting", &text);
    text.Free();
    RValue found;
    RValue_MakeUndefined(&found);
    ASSERT_TRUE(Code_Constant_FindNoCase("greeting", &found));
    for (int i = 0; i < 2000; ++i) Code_Constant_AddReal("filler", i);
    ASSERT_EQ(found.Kind(), RValueKind::String);
    EXPECT_STREQ(found.str->Text(), "keep me");
    found.Free();
    Code_Constant_Free();
    EXPECT_EQ(Code_Constant_Count(), 0);
    Code_Constant_Free(); // twice is harmless
}

TEST_F(ConstantTables, TrimJudgesBytesAsSigned) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {" level_max ", "level_max"}, {"abc\xC3", "abc"}, {"\x80\x01x y\xFF\t", "x y"},
        {"   ", ""},                  {"", ""},          {"plain", "plain"},
    };
    for (const Case& c : cases) {
        char* dest = String_Dup("old value");
        String_Trim(&dest, c.in);
        ASSERT_NE(dest, nullptr);
        EXPECT_STREQ(dest, c.out) << c.in;
        MemoryManager::Free(dest);
    }
    char* dest = String_Dup("x");
    String_Trim(&dest, nullptr);
    EXPECT_EQ(dest, nullptr);
}

TEST_F(ConstantTables, NameRule) {
    struct Case {
        const char* name;
        bool valid;
    } cases[] = {{"a", true},      {"_x9", true},   {"Level_Max2", true}, {"", false}, {"2fast", false},
                 {"has space", false}, {"dash-ed", false}, {"caf\xC3\xA9", false}, {"9", false}};
    for (const Case& c : cases) EXPECT_EQ(Code_Constant_IsValidName(c.name), c.valid) << c.name;
    EXPECT_FALSE(Code_Constant_IsValidName(nullptr));
}

TEST_F(ConstantTables, ConfigurationNamesStopAtTheFirstInvalid) {
    testing::internal::CaptureStderr();
    const bool ok = Code_Constant_PrepareNames({" level_max ", "2fast", "never_added"});
    const std::string shown = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(ok);
    EXPECT_NE(shown.find("Constant name 2fast  is not valid."), std::string::npos) << shown;
    EXPECT_EQ(Real("level_max"), 0);
    EXPECT_FALSE(Has("never_added"));
    EXPECT_TRUE(Code_Constant_PrepareNames({}));
}

TEST_F(ConstantTables, ExtensionNamesAreCheckedOneByOne) {
    EXPECT_TRUE(Code_Constant_AddFromStrings("\tEXT_ONE ", "ignored"));
    EXPECT_EQ(Real("EXT_ONE"), 0);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(Code_Constant_AddFromStrings("", "1"));
    const std::string shown = testing::internal::GetCapturedStderr();
    EXPECT_NE(shown.find("Constant name   is not valid."), std::string::npos) << shown;
    EXPECT_EQ(Code_Constant_Count(), 1);
}

} // namespace
