// The GUI and application-surface built-ins of the platform family, called
// through the built-in registry, seen where the frame's passes use them: the
// GUI pass's area, the window-to-GUI mapping and the application surface
// drawn (or not) into the window, on the null device.
#include "render/gpu/GpuTestSupport.h"

#include "assets/header/GameHeader.h"
#include "assets/services/RenderServices.h"
#include "world/room/RoomRun.h"
#include "core/code/BuiltinRegistry.h"
#include "core/object/Array.h"
#include "core/value/RValue.h"
#include "net/platformservices/PlatformServices.h"
#include "render/gpu/Viewport.h"
#include "render/gui/GuiTransform.h"
#include "render/pipeline/DrawPipeline.h"
#include "render/pipeline/TextureAccess.h"
#include "render/surface/Surfaces.h"
#include "render/texture/GpuRenderServices.h"
#include "render/texture/TextureTable.h"
#include "shell/services/RenderControls.h"
#include "world/input/InputState.h"
#include "world/room/Room.h"

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

struct GuiSurfaceLog {
    std::vector<ViewRect> guiAreas; // the GUI event's area, each frame
};

GuiSurfaceLog& GuiSurface_Log() {
    static GuiSurfaceLog log;
    return log;
}

// The application surface is 640 x 240 in the null device's 640 x 480 back
// buffer, keeping its aspect: the game image is the band (0, 120)-(640, 360).
class GuiSurfaceBuiltins : public GpuNullTest {
protected:
    void SetUp() override {
        GpuNullTest::SetUp();
        saved = Game_Header();
        Game_Header().newMode = false;
        Game_Header().windowWidth = 640;
        Game_Header().windowHeight = 240;
        Game_Header().infoFlags = kHeaderKeepAspect;
        DrawPipeline_State() = DrawPipelineState{};
        GuiSurface_Log() = GuiSurfaceLog{};
        Surface_SetAppSize(-1, -1);
        // The application surface is drawn through the texture routines.
        GpuRenderServices_Install();
        DrawPipeline_Install();
        DrawPipelineHooks hooks{};
        hooks.performDrawEvent = [](const ViewRect& rect, int, int subtype) {
            if (subtype == 64) GuiSurface_Log().guiAreas.push_back(rect);
        };
        DrawPipeline_SetHooks(hooks);
        GUI_SettingsReset();
        room.viewsEnabled = false;
        room.width = 640;
        room.height = 240;
        Room_SetCurrent(&room);
        // The platform family's rows, registered by name.
        Code_Function_Free();
        int count = 0;
        const BuiltinRow* rows = PlatformServices_List(PlatformList::Live, &count);
        for (int i = 0; i < count; ++i)
            for (const char* wanted : kNames)
                if (std::strcmp(rows[i].name, wanted) == 0)
                    Builtin_RegisterRow({rows[i].name, rows[i].function, rows[i].argumentCount});
    }
    void TearDown() override {
        Code_Function_Free();
        Room_SetCurrent(nullptr);
        DrawPipeline_SetHooks(DrawPipelineHooks{});
        while (Surface_StackDepth() > 0) Surface_PopTarget();
        Surface_FreeAll();
        DrawPipeline_State() = DrawPipelineState{};
        GUI_SettingsReset();
        Render_SetControls(RenderControls{});
        render::Texture_FreeAll();
        RenderServices_Install(nullptr);
        IO_State().rawX[0] = IO_State().rawY[0] = 0;
        Game_Header() = saved;
        GpuNullTest::TearDown();
    }
    static void GUI_SettingsReset();

    // Calls the built-in registered under name with real arguments.
    static void Call(const char* name, std::vector<double> reals, RValue* result) {
        int number = -1;
        ASSERT_TRUE(Code_Function_Find(name, &number)) << name;
        std::vector<RValue> args(reals.size());
        for (size_t i = 0; i < reals.size(); ++i) RValue_MakeReal(&args[i], reals[i]);
        Builtin_Get(number)->function(result, nullptr, nullptr, int(args.size()), args.data());
    }
    static double Real(const char* name, std::vector<double> reals = {}) {
        RValue result;
        RValue_MakeUndefined(&result);
        Call(name, std::move(reals), &result);
        EXPECT_EQ(result.Kind(), RValueKind::Real) << name;
        const double value = result.Kind() == RValueKind::Real ? result.real : -12345.0;
        result.Free();
        return value;
    }
    static void Do(const char* name, std::vector<double> reals = {}) {
        RValue result;
        RValue_MakeUndefined(&result);
        Call(name, std::move(reals), &result);
        result.Free();
    }
    // The window-to-GUI point of the mouse at window pixel (x, y).
    static std::pair<double, double> MouseToGui(int x, int y) {
        IO_State().rawX[0] = x, IO_State().rawY[0] = y;
        return {Real("device_mouse_x_to_gui", {0}), Real("device_mouse_y_to_gui", {0})};
    }
    // The batches drawn from the application surface's texture this frame.
    size_t AppSurfaceDraws() {
        const int app = Surface_GetAppSurface();
        GR_Texture* texture = Surface_Exists(app) ? TextureAccess_Get(Surface_GetTexture(app)) : nullptr;
        size_t draws = 0;
        for (const BatchObservation& b : GpuTest_Batches())
            if (texture && b.texture == texture) ++draws;
        return draws;
    }
    void Frame() {
        GpuTest_Batches().clear();
        DrawRoom();
    }

    static constexpr const char* kNames[] = {
        "display_set_gui_size",         "display_set_gui_maximise",      "display_get_gui_width",
        "display_get_gui_height",       "device_mouse_x_to_gui",         "device_mouse_y_to_gui",
        "application_surface_enable",   "application_surface_is_enabled", "application_surface_draw_enable",
        "application_get_position"};
    RoomModel room;
    GameHeader saved;
};

void GuiSurfaceBuiltins::GUI_SettingsReset() {
    // Back to no size and no maximise, as at start.
    GUI_Settings() = GUISettings{};
}

struct GuiCase {
    const char* name;
    std::function<void()> set;
    int guiWidth, guiHeight;
    ViewRect area;                 // the GUI event's area
    int mouse[2][2];               // two window pixels ...
    double gui[2][2];              // ... and their GUI points
};

TEST_F(GuiSurfaceBuiltins, GuiSizeAndMaximiseReachTheGuiPass) {
    const GuiCase cases[] = {
        {"default: the application surface's size over the letterbox", [] {}, 640, 240,
         ViewRect{0, -120, 640, 360}, {{0, 120}, {640, 360}}, {{0, 0}, {640, 240}}},
        {"display_set_gui_size(320, 120)", [] { Do("display_set_gui_size", {320, 120}); }, 320, 120,
         ViewRect{0, -60, 320, 180}, {{0, 120}, {640, 360}}, {{0, 0}, {320, 120}}},
        {"display_set_gui_maximise(2, 2)", [] { Do("display_set_gui_maximise", {2, 2}); }, 640, 240,
         ViewRect{0, 0, 320, 240}, {{0, 0}, {640, 360}}, {{0, 0}, {320, 180}}},
        {"display_set_gui_maximise(1, 1, 10, 20)", [] { Do("display_set_gui_maximise", {1, 1, 10, 20}); }, 640,
         240, ViewRect{-10, -20, 630, 460}, {{0, 120}, {15, 25}}, {{-10, 100}, {5, 5}}},
    };
    for (const GuiCase& c : cases) {
        SCOPED_TRACE(c.name);
        GUI_SettingsReset();
        c.set();
        Frame();
        EXPECT_EQ(Real("display_get_gui_width"), c.guiWidth);
        EXPECT_EQ(Real("display_get_gui_height"), c.guiHeight);
        ASSERT_FALSE(GuiSurface_Log().guiAreas.empty());
        const ViewRect& area = GuiSurface_Log().guiAreas.back();
        EXPECT_EQ(area.left, c.area.left);
        EXPECT_EQ(area.top, c.area.top);
        EXPECT_EQ(area.right, c.area.right);
        EXPECT_EQ(area.bottom, c.area.bottom);
        for (int i = 0; i < 2; ++i) {
            const auto [gx, gy] = MouseToGui(c.mouse[i][0], c.mouse[i][1]);
            EXPECT_EQ(gx, c.gui[i][0]) << "corner " << i;
            EXPECT_EQ(gy, c.gui[i][1]) << "corner " << i;
        }
    }
    // A device number outside 0..9 leaves the result unset.
    RValue result;
    RValue_MakeUndefined(&result);
    Call("device_mouse_x_to_gui", {10}, &result);
    EXPECT_EQ(result.Kind(), RValueKind::Undefined);
}

TEST_F(GuiSurfaceBuiltins, GuiSizeSetDuringTheGuiPassAppliesAtOnce) {
    DrawPipelineHooks hooks{};
    hooks.performDrawEvent = [](const ViewRect&, int, int subtype) {
        if (subtype == 74) Do("display_set_gui_size", {320, 120});
        if (subtype == 64) GuiSurface_Log().guiAreas.push_back(Graphics_ViewArea());
    };
    DrawPipeline_SetHooks(hooks);
    Frame();
    ASSERT_EQ(GuiSurface_Log().guiAreas.size(), 1u);
    EXPECT_EQ(GuiSurface_Log().guiAreas[0].right, 320);
    EXPECT_EQ(GuiSurface_Log().guiAreas[0].bottom, 180);
}

// application_get_position's four values.
std::vector<double> GuiSurface_Position() {
    RValue value;
    RValue_MakeUndefined(&value);
    int number = -1;
    std::vector<double> out;
    if (!Code_Function_Find("application_get_position", &number)) return out;
    Builtin_Get(number)->function(&value, nullptr, nullptr, 0, nullptr);
    if (value.Kind() == RValueKind::Array && value.array)
        for (int i = 0; i < value.array->length; ++i) out.push_back(value.array->items[i].real);
    value.Free();
    return out;
}

TEST_F(GuiSurfaceBuiltins, ApplicationSurfaceSwitchesReachTheFrame) {
    Frame();
    EXPECT_EQ(AppSurfaceDraws(), 1u);
    EXPECT_EQ(GuiSurface_Position(), (std::vector<double>{0, 120, 640, 360}));

    // Drawn by the game itself from now on: the frame leaves it alone.
    Do("application_surface_draw_enable", {0});
    Frame();
    EXPECT_TRUE(Surface_Exists(Surface_GetAppSurface()));
    EXPECT_EQ(AppSurfaceDraws(), 0u);
    Do("application_surface_draw_enable", {1});

    // Off: the surface goes and the game fills the window.
    Do("application_surface_enable", {0});
    EXPECT_EQ(Real("application_surface_is_enabled"), 0);
    Frame();
    EXPECT_EQ(Surface_GetAppSurface(), kSurfaceNone);
    EXPECT_EQ(GuiSurface_Position(), (std::vector<double>{0, 0, 640, 480}));

    // On again: made at the size it had before it went.
    Do("application_surface_enable", {1});
    EXPECT_EQ(Real("application_surface_is_enabled"), 1);
    Frame();
    ASSERT_TRUE(Surface_Exists(Surface_GetAppSurface()));
    EXPECT_EQ(Surface_AppWidth(), 640);
    EXPECT_EQ(Surface_AppHeight(), 240);
    EXPECT_EQ(AppSurfaceDraws(), 1u);
}

} // namespace
