// The drawing built-ins' golden frame: a surface of shapes, a second surface
// drawn through the first, both placed under a scrolled and rotated camera
// view with primitives around them, all called through the built-in table.

#include "GoldenSupport.h"

#include "assets/header/GameHeader.h"
#include "core/code/BuiltinRegistry.h"
#include "core/code/CallScopes.h"
#include "core/value/RValue.h"
#include "data/buffer/RenderServices.h"
#include "render/builtins/GraphicsRegistration.h"
#include "render/camera/CameraRender.h"
#include "render/draw/DrawState.h"
#include "render/surface/Surfaces.h"
#include "render/texture/GpuRenderServices.h"
#include "render/texture/TextureTable.h"
#include "world/camera/Camera.h"

#include <initializer_list>
#include <vector>

namespace {

class DrawBuiltinsGolden : public Golden {
protected:
    void SetUp() override {
        Golden::SetUp();
        // The base set-up can skip or fail, and then nothing is installed here. TearDown still
        // runs in that case, which is why it asks for a device before it touches surfaces.
        if (IsSkipped() || HasFatalFailure()) return;
        // The header is shared by the whole process, so the old mode is kept and put back in
        // TearDown.
        m_newMode = Game_Header().newMode;
        Game_Header().newMode = false;
        render::Texture_ClearTable();
        GpuRenderServices_Install();
        RenderCamera_Install();
        Surface_Install();
        Graphics_ResetDrawState();
        // Starts from an empty table, so that names resolve only to the three families registered
        // next.
        Code_Function_Free();
        GraphicsBuiltins_RegisterSpriteDraw();
        GraphicsBuiltins_RegisterPrimitives();
        GraphicsBuiltins_RegisterSurfaces();
    }
    void TearDown() override {
        Code_Function_Free();
        // A failed assertion between setting and resetting a target leaves the surface on the
        // stack, so the stack is emptied before the surfaces are freed.
        if (GR_Device()) {
            while (Surface_StackDepth() > 0) Surface_PopTarget();
            Surface_FreeAll();
        }
        BufferSurface_SetHooks(nullptr);
        render::Texture_FreeAll();
        RenderServices_Install(nullptr);
        Graphics_ResetDrawState();
        Game_Header().newMode = m_newMode;
        Golden::TearDown();
    }
    // Calls the built-in with real arguments; its real result.
    static double Call(const char* name, std::initializer_list<double> values) {
        int number = -1;
        EXPECT_TRUE(Code_Function_Find(name, &number)) << name;
        BuiltinRoutine routine = nullptr;
        Code_Function_GetArguments(number, nullptr, &routine, nullptr);
        std::vector<RValue> args;
        for (double v : values) {
            RValue a{};
            RValue_MakeReal(&a, v);
            args.push_back(a);
        }
        RValue result{};
        // The result starts as undefined, so a built-in that returns nothing is told apart from
        // one that returns 0.
        RValue_MakeUndefined(&result);
        // Marks the built-in as the current one until the function returns, so the scope must open
        // before the routine runs.
        CurrentBuiltinScope scope(Builtin_Get(number));
        if (routine) routine(&result, nullptr, nullptr, int(args.size()), args.data());
        // Anything but a real comes back as -1, which also fails the checks on surface ids below.
        // The number is read before the result is freed.
        const double real = result.Kind() == RValueKind::Real ? result.real : -1.0;
        result.Free();
        return real;
    }

private:
    bool m_newMode = false;
};

TEST_F(DrawBuiltinsGolden, SurfacesPrimitivesAndACameraView) {
    // Surface a: shapes over a dark blue ground.
    const double a = Call("surface_create", {64, 48});
    ASSERT_GE(a, 0);
    ASSERT_EQ(Call("surface_set_target", {a}), 1.0);
    // Colours hold blue in the high byte and red in the low one: 0x402010 is red 0x10, green 0x20,
    // blue 0x40.
    Call("draw_clear_alpha", {0x402010, 1});
    Call("draw_set_colour", {0x00C0FF});
    Call("draw_circle", {20, 20, 14, 0});
    Call("draw_triangle_colour", {36, 6, 60, 20, 40, 42, 0x0000FF, 0x00FF00, 0xFF0000, 0});
    Call("draw_set_colour", {0xFFFFFF});
    // Leaves the same two-pixel margin on every side of the 64 by 48 surface.
    Call("draw_rectangle", {2, 2, 61, 45, 1});
    // Drawing must leave surface a before it is used as a source for surface b.
    ASSERT_EQ(Call("surface_reset_target", {}), 1.0);

    // Surface b: surface a drawn through it, stretched, with a cross on top.
    const double b = Call("surface_create", {32, 32});
    ASSERT_GE(b, 0);
    ASSERT_EQ(Call("surface_set_target", {b}), 1.0);
    // Cleared to zero alpha, so the frame shows through b wherever nothing is drawn on it.
    Call("draw_clear_alpha", {0x000000, 0});
    // Half of a's 64 by 48, which leaves the bottom eight rows of b to the clear.
    Call("draw_surface_stretched", {a, 0, 0, 32, 24});
    Call("draw_line_width_colour", {0, 31, 31, 0, 2, 0xFF00FF, 0x00FFFF});
    ASSERT_EQ(Call("surface_reset_target", {}), 1.0);

    // The frame: a view scrolled to (-10, -6) and turned by 8 degrees.
    Call("draw_clear", {0x203040});
    CCamera* camera = Camera_Manager().CreateCamera();
    camera->width = 160, camera->height = 120;
    camera->x = -10, camera->y = -6;
    camera->angle = 8;
    // Takes the centre of the view, its corner plus half its size: (-10 + 80, -6 + 60) is (70,
    // 54).
    camera->BuildOrthoAt(-10 + 80, -6 + 60);
    camera->Apply();
    Call("draw_rectangle_colour", {0, 0, 150, 110, 0x808080, 0x404040, 0x202020, 0x606060, 0});
    Call("draw_surface", {a, 6, 6});
    Call("draw_surface_ext", {b, 96, 14, 1.4, 1.4, 20, 0xFFFFFF, 0.8});
    Call("draw_set_alpha", {0.7});
    Call("draw_healthbar", {8, 70, 88, 80, 65, 0x202020, 0x0000FF, 0x00FF00, 0, 1, 1});
    // Back to opaque, so that the 0.7 applies to the health bar alone.
    Call("draw_set_alpha", {1});
    Call("draw_set_colour", {0x40FFFF});
    Call("draw_roundrect", {96, 70, 146, 100, 1});
    Call("draw_ellipse_colour", {100, 74, 142, 96, 0xFFFFFF, 0x0080FF, 0});
    Call("draw_set_colour", {0xFFFFFF});
    Call("draw_arrow", {10, 100, 80, 92, 8});
    // Goes by id through the manager that made it; the pointer is not used afterwards.
    Camera_Manager().DestroyCamera(camera->id);
    Check("draw_builtins_scene");
}

} // namespace
