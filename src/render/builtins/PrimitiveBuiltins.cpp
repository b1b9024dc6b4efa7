/*
 * Turns script calls for shapes, colours, draw state, pixel read-back and screen saving into calls
 * on the drawing layer. The built-ins read their arguments by position through a few small
 * readers, pass them on and, where there is an answer, write a real into the result.
 * GraphicsBuiltins_RegisterPrimitives binds the script names to them. The Graphics_ functions at
 * the end sit outside the unnamed namespace, so scripts and engine code share one vector
 * anti-aliasing state and one way of saving the screen. Colours are whole numbers with red in the
 * low byte, green in the next and blue in the third.
 */
#include "render/builtins/PrimitiveBuiltins.h"

#include "assets/image/PngWrite.h"
#include "assets/path/Path.h"
#include "core/code/ArgumentReaders.h"
#include "core/code/BuiltinRegistry.h"
#include "core/error/RuntimeError.h"
#include "core/memory/MemoryManager.h"
#include "core/value/RValue.h"
#include "render/builtins/GraphicsRegistration.h"
#include "render/draw/Colour.h"
#include "render/draw/DrawPrimitives.h"
#include "render/draw/DrawState.h"
#include "render/gpu/Display.h"
#include "render/gpu/Viewport.h"
#include "render/pipeline/DrawPipeline.h"
#include "render/texture/GpuRenderServices.h"
#include "shell/WindowGeometry.h"
#include "world/run/RunState.h"

#include <algorithm>

namespace {

// Switch and level are held here so that a change to one can be sent together with the current
// value of the other, and so that the level can be read back. Nothing goes to the back end until
// one of the two setters runs.
bool PrimitiveBuiltins_AntiAlias = false;
float PrimitiveBuiltins_AntiAliasLevel = 1.0f;

// The vector sprites read the switches from the render back end.
void PrimitiveBuiltins_PushAntiAlias() {
    // With a back end of another type the cast gives null and nothing is sent. The stored values
    // stay, and the next setter call sends both again.
    if (auto* gpu = dynamic_cast<GpuRenderServices*>(&Render_Services()))
        gpu->SetVectorAntiAlias(PrimitiveBuiltins_AntiAlias, PrimitiveBuiltins_AntiAliasLevel);
}

// Numeric answers in this group go through here, so that what the result slot held is released
// before the real overwrites it.
void PrimitiveBuiltins_Real(RValue* result, double value) {
    result->Free();
    RValue_MakeReal(result, value);
}

float PrimitiveBuiltins_F(const RValue* args, int argc, int index) {
    return Arg_GetFloat(args, argc, index);
}
// The signed 32-bit value is reinterpreted, not clamped: -1 becomes 0xFFFFFFFF, and the masks and
// shifts further down then work on unsigned bits.
uint32_t PrimitiveBuiltins_C(const RValue* args, int argc, int index) {
    return uint32_t(Arg_GetInt32(args, argc, index));
}
// Outline arguments that count as set above 0 (a real compared with 0).
bool PrimitiveBuiltins_Positive(const RValue* args, int argc, int index) {
    // So 0.2 and 1 count as set while 0 and -1 do not. Only draw_roundrect_ext and draw_triangle
    // use this test; the other outline flags go through Arg_GetBool. Keep each function on its own
    // reader, since the two need not agree on fractions or negative numbers.
    return Arg_GetReal(args, argc, index) > 0.0;
}

// The shared signature of the built-ins. Both instance parameters are unnamed because nothing in
// this group depends on the calling instance.
#define PRIMITIVE_ARGS RValue *result, CInstance *, CInstance *, int argc, RValue *args
// These shorthands expand to the names args and argc, so they work only in functions with
// parameters of those names. They are undefined again at the end of the namespace because
// single-letter macros would otherwise rewrite later code.
#define F(i) PrimitiveBuiltins_F(args, argc, i)
#define C(i) PrimitiveBuiltins_C(args, argc, i)
#define B(i) Arg_GetBool(args, argc, i)

void PrimitiveFn_DrawPoint(PRIMITIVE_ARGS) {
    (void)result;
    // C++ does not fix the order in which the arguments of one call are evaluated. Reading into
    // locals first, with at most one read left inside the call, keeps the script arguments read in
    // a set order here and in the functions below.
    const float x = F(0), y = F(1);
    Graphics_DrawPoint(x, y);
}
void PrimitiveFn_DrawPointColour(PRIMITIVE_ARGS) {
    (void)result;
    const float x = F(0), y = F(1);
    Graphics_DrawPointColour(x, y, C(2));
}
void PrimitiveFn_DrawLine(PRIMITIVE_ARGS) {
    (void)result;
    const float x1 = F(0), y1 = F(1), x2 = F(2), y2 = F(3);
    Graphics_DrawLine(x1, y1, x2, y2);
}
void PrimitiveFn_DrawLineColour(PRIMITIVE_ARGS) {
    (void)result;
    const float x1 = F(0), y1 = F(1), x2 = F(2), y2 = F(3);
    const uint32_t c1 = C(4), c2 = C(5);
    Graphics_DrawLineColour(x1, y1, x2, y2, c1, c2);
}
void PrimitiveFn_DrawLineWidth(PRIMITIVE_ARGS) {
    (void)result;
    const float x1 = F(0), y1 = F(1), x2 = F(2), y2 = F(3), w = F(4);
    Graphics_DrawLineWidth(x1, y1, x2, y2, w);
}
void PrimitiveFn_DrawLineWidthColour(PRIMITIVE_ARGS) {
    (void)result;
    const float x1 = F(0), y1 = F(1), x2 = F(2), y2 = F(3), w = F(4);
    const uint32_t c1 = C(5), c2 = C(6);
    Graphics_DrawLineWidthColour(x1, y1, x2, y2, w, c1, c2);
}
void PrimitiveFn_DrawRectangle(PRIMITIVE_ARGS) {
    (void)result;
    const float x1 = F(0), y1 = F(1), x2 = F(2), y2 = F(3);
    Graphics_DrawRectangle(x1, y1, x2, y2, B(4));
}
void PrimitiveFn_DrawRectangleColour(PRIMITIVE_ARGS) {
    (void)result;
    const float x1 = F(0), y1 = F(1), x2 = F(2), y2 = F(3);
    // Four corner colours come before the outline flag, which is why the flag is argument 8 here
    // and argument 4 in the plain rectangle.
    const uint32_t c1 = C(4), c2 = C(5), c3 = C(6), c4 = C(7);
    Graphics_DrawRectangleGradient(x1, y1, x2, y2, c1, c2, c3, c4, B(8));
}
void PrimitiveFn_DrawRoundRect(PRIMITIVE_ARGS) {
    (void)result;
    const float x1 = F(0), y1 = F(1), x2 = F(2), y2 = F(3);
    // The short form has no corner arguments, so both corner sizes are fixed at 10; the ext form
    // takes them from arguments 4 and 5.
    Graphics_DrawRoundRect(x1, y1, x2, y2, 10.0f, 10.0f, B(4));
}
void PrimitiveFn_DrawRoundRectExt(PRIMITIVE_ARGS) {
    (void)result;
    const float x1 = F(0), y1 = F(1), x2 = F(2), y2 = F(3), cw = F(4), ch = F(5);
    Graphics_DrawRoundRect(x1, y1, x2, y2, cw, ch, PrimitiveBuiltins_Positive(args, argc, 6));
}
void PrimitiveFn_DrawRoundRectColour(PRIMITIVE_ARGS) {
    (void)result;
    const float x1 = F(0), y1 = F(1), x2 = F(2), y2 = F(3);
    const uint32_t c1 = C(4), c2 = C(5);
    // Same fixed corner size of 10 by 10 as the plain round rectangle, so the two outline the same
    // shape for the same coordinates.
    Graphics_DrawRoundRectColour(x1, y1, x2, y2, 10.0f, 10.0f, c1, c2, B(6));
}
void PrimitiveFn_DrawRoundRectColourExt(PRIMITIVE_ARGS) {
    (void)result;
    const float x1 = F(0), y1 = F(1), x2 = F(2), y2 = F(3), cw = F(4), ch = F(5);
    const uint32_t c1 = C(6), c2 = C(7);
    Graphics_DrawRoundRectColour(x1, y1, x2, y2, cw, ch, c1, c2, B(8));
}
void PrimitiveFn_DrawTriangle(PRIMITIVE_ARGS) {
    (void)result;
    const float x1 = F(0), y1 = F(1), x2 = F(2), y2 = F(3), x3 = F(4), y3 = F(5);
    Graphics_DrawTriangle(x1, y1, x2, y2, x3, y3, PrimitiveBuiltins_Positive(args, argc, 6));
}
void PrimitiveFn_DrawTriangleColour(PRIMITIVE_ARGS) {
    (void)result;
    const float x1 = F(0), y1 = F(1), x2 = F(2), y2 = F(3), x3 = F(4), y3 = F(5);
    const uint32_t c1 = C(6), c2 = C(7), c3 = C(8);
    Graphics_DrawTriangleColour(x1, y1, x2, y2, x3, y3, c1, c2, c3, B(9));
}
void PrimitiveFn_DrawCircle(PRIMITIVE_ARGS) {
    (void)result;
    const float x = F(0), y = F(1), r = F(2);
    Graphics_DrawCircle(x, y, r, B(3));
}
void PrimitiveFn_DrawCircleColour(PRIMITIVE_ARGS) {
    (void)result;
    const float x = F(0), y = F(1), r = F(2);
    const uint32_t c1 = C(3), c2 = C(4);
    Graphics_DrawCircleColour(x, y, r, c1, c2, B(5));
}
void PrimitiveFn_DrawEllipse(PRIMITIVE_ARGS) {
    (void)result;
    const float x1 = F(0), y1 = F(1), x2 = F(2), y2 = F(3);
    Graphics_DrawEllipse(x1, y1, x2, y2, B(4));
}
void PrimitiveFn_DrawEllipseColour(PRIMITIVE_ARGS) {
    (void)result;
    const float x1 = F(0), y1 = F(1), x2 = F(2), y2 = F(3);
    const uint32_t c1 = C(4), c2 = C(5);
    Graphics_DrawEllipseColour(x1, y1, x2, y2, c1, c2, B(6));
}
void PrimitiveFn_DrawArrow(PRIMITIVE_ARGS) {
    (void)result;
    const float x1 = F(0), y1 = F(1), x2 = F(2), y2 = F(3), size = F(4);
    Graphics_DrawArrow(x1, y1, x2, y2, size);
}
void PrimitiveFn_DrawButton(PRIMITIVE_ARGS) {
    (void)result;
    const float x1 = F(0), y1 = F(1), x2 = F(2), y2 = F(3);
    // The last argument is passed on as a real and not as a yes or no, so its sign and size reach
    // Graphics_DrawButton intact.
    Graphics_DrawButton(x1, y1, x2, y2, Arg_GetReal(args, argc, 4));
}
void PrimitiveFn_DrawHealthbar(PRIMITIVE_ARGS) {
    (void)result;
    const float x1 = F(0), y1 = F(1), x2 = F(2), y2 = F(3), amount = F(4);
    const uint32_t back = C(5), low = C(6), high = C(7);
    const int direction = Arg_GetInt32(args, argc, 8);
    const bool showBack = B(9), showBorder = B(10);
    // Scripts give only the two end colours. The colour for the middle of the range is mixed here
    // from low and high with weight 0.5 and sits between them in the call.
    Graphics_DrawHealthbar(x1, y1, x2, y2, amount, back, low, Colour_Merge(low, high, 0.5f), high, direction,
                           showBack, showBorder);
}
void PrimitiveFn_DrawPath(PRIMITIVE_ARGS) {
    (void)result;
    // The path is looked up before anything else is read, so a bad index ends the call with an
    // error and no drawing.
    const CPath* path = Path_Get(Arg_GetInt32(args, argc, 0));
    if (!path) {
        Error_Report("Trying to drawn non-existing path.");
        return;
    }
    const bool absolute = B(3);
    float x = 0.0f, y = 0.0f;
    // The offset is read only for a relative draw. With the absolute flag set, arguments 1 and 2
    // are ignored and 0, 0 is passed.
    if (!absolute) x = F(1), y = F(2);
    path->Draw(x, y, absolute);
}
void PrimitiveFn_DrawClear(PRIMITIVE_ARGS) {
    (void)result;
    // Script colours usually carry nothing in the top byte, so full alpha is forced in: 0x0000FF
    // is cleared as 0xFF0000FF. The alpha form below passes the colour unchanged and gives alpha
    // separately.
    Graphics_DrawClear(C(0) | 0xFF000000u);
}
void PrimitiveFn_DrawClearAlpha(PRIMITIVE_ARGS) {
    (void)result;
    const uint32_t colour = C(0);
    Graphics_DrawClearAlpha(colour, F(1));
}

void PrimitiveFn_PrimitiveBegin(PRIMITIVE_ARGS) {
    (void)result;
    // The -1 fills the place where the textured form passes its texture. Scripts then add vertices
    // one call at a time and finish with draw_primitive_end, so the primitive under construction
    // is state held by the drawing layer between calls.
    Graphics_PrimitiveBegin(Arg_GetInt32(args, argc, 0), -1);
}
void PrimitiveFn_PrimitiveBeginTexture(PRIMITIVE_ARGS) {
    (void)result;
    const int kind = Arg_GetInt32(args, argc, 0);
    // The texture argument may arrive as a number or as a pointer, so it must not be narrowed to a
    // 32-bit integer like the kind before it.
    Graphics_PrimitiveBegin(kind, Arg_GetNumberOrPointer(args, argc, 1));
}
void PrimitiveFn_Vertex(PRIMITIVE_ARGS) {
    (void)result;
    const float x = F(0), y = F(1);
    Graphics_PrimitiveVertex(x, y);
}
void PrimitiveFn_VertexColour(PRIMITIVE_ARGS) {
    (void)result;
    const float x = F(0), y = F(1);
    const uint32_t c = C(2);
    Graphics_PrimitiveVertexColour(x, y, c, F(3));
}
void PrimitiveFn_VertexTexture(PRIMITIVE_ARGS) {
    (void)result;
    const float x = F(0), y = F(1), u = F(2), v = F(3);
    Graphics_PrimitiveVertexTexture(x, y, u, v);
}
void PrimitiveFn_VertexTextureColour(PRIMITIVE_ARGS) {
    (void)result;
    const float x = F(0), y = F(1), u = F(2), v = F(3);
    const uint32_t c = C(4);
    Graphics_PrimitiveVertexTextureColour(x, y, u, v, c, F(5));
}
void PrimitiveFn_PrimitiveEnd(PRIMITIVE_ARGS) {
    (void)result, (void)argc, (void)args;
    Graphics_PrimitiveEnd();
}

void PrimitiveFn_MakeColourRGB(PRIMITIVE_ARGS) {
    // The parts are not clamped: a red of 256 adds 256, which is the same as a green of 1.
    const int32_t r = Arg_GetInt32(args, argc, 0), g = Arg_GetInt32(args, argc, 1), b = Arg_GetInt32(args, argc, 2);
    PrimitiveBuiltins_Real(result, Graphics_MakeColourRGB(r, g, b));
}
void PrimitiveFn_MakeColourHSV(PRIMITIVE_ARGS) {
    // Unlike the RGB form, out-of-range parts are clamped: a hue of 300 becomes 255 and does not
    // wrap round to a low hue.
    const float h = std::clamp(F(0), 0.0f, 255.0f), s = std::clamp(F(1), 0.0f, 255.0f),
                v = std::clamp(F(2), 0.0f, 255.0f);
    HSVTriple hsv;
    Colour_SetHSVTriple(&hsv, h, s, v);
    PrimitiveBuiltins_Real(result, Colour_FromHSV(hsv));
}
void PrimitiveFn_ColourGetRed(PRIMITIVE_ARGS) {
    // Inverse of the packing in Graphics_MakeColourRGB. For 33023 (0x80FF) the three getters give
    // red 255, green 128 and blue 0. The masks also drop anything above the low 24 bits.
    PrimitiveBuiltins_Real(result, C(0) & 0xFFu);
}
void PrimitiveFn_ColourGetGreen(PRIMITIVE_ARGS) {
    PrimitiveBuiltins_Real(result, (C(0) >> 8) & 0xFFu);
}
void PrimitiveFn_ColourGetBlue(PRIMITIVE_ARGS) {
    PrimitiveBuiltins_Real(result, (C(0) >> 16) & 0xFFu);
}
void PrimitiveFn_ColourGetHue(PRIMITIVE_ARGS) {
    PrimitiveBuiltins_Real(result, Colour_ToHSV(C(0)).hue);
}
void PrimitiveFn_ColourGetSaturation(PRIMITIVE_ARGS) {
    PrimitiveBuiltins_Real(result, Colour_ToHSV(C(0)).saturation);
}
void PrimitiveFn_ColourGetValue(PRIMITIVE_ARGS) {
    PrimitiveBuiltins_Real(result, Colour_ToHSV(C(0)).value);
}
void PrimitiveFn_MergeColour(PRIMITIVE_ARGS) {
    const uint32_t a = C(0), b = C(1);
    // The amount is passed on as given; no range is enforced at this point.
    PrimitiveBuiltins_Real(result, Colour_Merge(a, b, F(2)));
}

void PrimitiveFn_DrawSetColour(PRIMITIVE_ARGS) {
    (void)result;
    Graphics_SetColour(C(0));
}
void PrimitiveFn_DrawGetColour(PRIMITIVE_ARGS) {
    (void)argc, (void)args;
    // The top byte is masked off, so scripts get a plain 24-bit colour; alpha has its own getter.
    PrimitiveBuiltins_Real(result, Graphics_GetColour() & 0xFFFFFFu);
}
void PrimitiveFn_DrawSetAlpha(PRIMITIVE_ARGS) {
    (void)result;
    Graphics_SetAlpha(F(0));
}
void PrimitiveFn_DrawGetAlpha(PRIMITIVE_ARGS) {
    (void)argc, (void)args;
    PrimitiveBuiltins_Real(result, Graphics_GetAlpha());
}
void PrimitiveFn_DrawSetCirclePrecision(PRIMITIVE_ARGS) {
    (void)result;
    Graphics_SetCirclePrecision(Arg_GetInt32(args, argc, 0));
}
void PrimitiveFn_DrawGetCirclePrecision(PRIMITIVE_ARGS) {
    (void)argc, (void)args;
    PrimitiveBuiltins_Real(result, Graphics_GetCirclePrecision());
}
void PrimitiveFn_ShaderEnableCornerId(PRIMITIVE_ARGS) {
    (void)result;
    Colour_SetCornerIdEnabled(B(0));
}
void PrimitiveFn_DrawEnableSwfAA(PRIMITIVE_ARGS) {
    (void)result;
    // Goes through the shared setter so that the stored switch and the back end change together.
    Graphics_SetVectorAntiAlias(B(0));
}
void PrimitiveFn_DrawSetSwfAALevel(PRIMITIVE_ARGS) {
    (void)result;
    Graphics_SetVectorAntiAliasLevel(F(0));
}
void PrimitiveFn_DrawGetSwfAALevel(PRIMITIVE_ARGS) {
    (void)argc, (void)args;
    PrimitiveBuiltins_Real(result, Graphics_VectorAntiAliasLevel());
}

uint32_t PrimitiveBuiltins_PixelAt(const RValue* args, int argc) {
    const float x = F(0), y = F(1);
    int px = 0, py = 0;
    // Scripts give room coordinates while GR_GetPixel takes whole pixel positions, so the point is
    // converted through the view being drawn at this moment. The same room point can thus read
    // another pixel when another view is drawn.
    Window_RoomToViewPoint(Run_State().viewDrawn, x, y, &px, &py);
    return GR_GetPixel(px, py);
}
void PrimitiveFn_DrawGetPixelExt(PRIMITIVE_ARGS) {
    // All 32 bits are returned. The value is unsigned, so a set top bit gives a large positive
    // real and not a negative one; draw_getpixel below keeps only the 24 colour bits.
    PrimitiveBuiltins_Real(result, double(PrimitiveBuiltins_PixelAt(args, argc)));
}
void PrimitiveFn_DrawGetPixel(PRIMITIVE_ARGS) {
    PrimitiveBuiltins_Real(result, double(PrimitiveBuiltins_PixelAt(args, argc) & 0xFFFFFFu));
}
void PrimitiveFn_ScreenSave(PRIMITIVE_ARGS) {
    (void)result;
    const char* name = Arg_GetString(args, argc, 0);
    int left = 0, top = 0, right = 0, bottom = 0;
    // The rectangle comes back as edges, while Graphics_SaveScreenRegion wants a size, hence the
    // subtractions. Only the letterboxed picture is saved, not the bars around it.
    Display_GetLetterboxRect(&left, &top, &right, &bottom);
    Graphics_SaveScreenRegion(name, left, top, right - left, bottom - top);
}
void PrimitiveFn_ScreenSavePart(PRIMITIVE_ARGS) {
    (void)result;
    const char* name = Arg_GetString(args, argc, 0);
    // Clipped in 64 bits: ints at the ends of their range must not wrap.
    int64_t x = Arg_GetInt32(args, argc, 1), y = Arg_GetInt32(args, argc, 2);
    int64_t w = Arg_GetInt32(args, argc, 3), h = Arg_GetInt32(args, argc, 4);
    // A negative start is cut off the size before it is set to 0; the other order would lose the
    // amount. With x = -10 and w = 100 this leaves x = 0 and w = 90.
    if (x < 0) w += x, x = 0;
    if (y < 0) h += y, y = 0;
    // The far edge is clipped against the already corrected start: in a client area 640 wide, x =
    // 600 and w = 100 leave w = 40. A start beyond the edge makes the size negative.
    w = std::min<int64_t>(w, int64_t(Window_GetClientWidth()) - x);
    h = std::min<int64_t>(h, int64_t(Window_GetClientHeight()) - y);
    // A region wholly outside the window writes no file. After the clipping the values fit an int
    // again, so the casts lose nothing.
    if (w > 0 && h > 0) Graphics_SaveScreenRegion(name, int(x), int(y), int(w), int(h));
}

#undef PRIMITIVE_ARGS
#undef F
#undef C
#undef B

} // namespace

int32_t Graphics_MakeColourRGB(int32_t red, int32_t green, int32_t blue) {
    // Wraps like the 32-bit arithmetic games were built against.
    return int32_t(uint32_t(red) + uint32_t(green) * 256u + uint32_t(blue) * 65536u);
}

void Graphics_SetVectorAntiAlias(bool on) {
    PrimitiveBuiltins_AntiAlias = on;
    PrimitiveBuiltins_PushAntiAlias();
}
void Graphics_SetVectorAntiAliasLevel(float level) {
    // The stored level is the clamped one: after setting 2.5, the getter reports 1.
    PrimitiveBuiltins_AntiAliasLevel = std::clamp(level, 0.0f, 1.0f);
    PrimitiveBuiltins_PushAntiAlias();
}
float Graphics_VectorAntiAliasLevel() {
    return PrimitiveBuiltins_AntiAliasLevel;
}

// Works on coordinates as given and clips nothing; screen_save_part clips before it calls. The
// return value covers both a failed read and a failed write.
bool Graphics_SaveScreenRegion(const char* fileName, int x, int y, int width, int height) {
    if (width <= 0 || height <= 0) return false;
    // The pixel buffer belongs to this function from here on and must reach MemoryManager::Free on
    // every path after the null check.
    uint32_t* pixels = GR_ReadScreenRegion(x, y, width, height);
    if (!pixels) return false;
    // Multiplied as size_t, since the product of two large ints could overflow an int.
    const size_t count = size_t(width) * size_t(height);
    for (size_t i = 0; i < count; ++i)
        pixels[i] |= 0xFF000000u;
    // The save-area sandbox refuses (and logs) a name that leaves it.
    const bool written = write_png_file(fileName, reinterpret_cast<const uint8_t*>(pixels), width, height);
    MemoryManager::Free(pixels);
    return written;
}

void GraphicsBuiltins_RegisterPrimitives() {
    // Each row gives the script name, the function and the argument count. The count must cover
    // the highest index the function reads: draw_healthbar reads up to index 10, so its row says
    // 11. The colour and color spellings are separate rows for one function, and the order of rows
    // counts, so a row put in the middle moves the ones after it.
    static const BuiltinRow kRows[] = {
        {"draw_point", PrimitiveFn_DrawPoint, 2},
        {"draw_point_colour", PrimitiveFn_DrawPointColour, 3},
        {"draw_point_color", PrimitiveFn_DrawPointColour, 3},
        {"draw_line", PrimitiveFn_DrawLine, 4},
        {"draw_line_colour", PrimitiveFn_DrawLineColour, 6},
        {"draw_line_color", PrimitiveFn_DrawLineColour, 6},
        {"draw_line_width", PrimitiveFn_DrawLineWidth, 5},
        {"draw_line_width_colour", PrimitiveFn_DrawLineWidthColour, 7},
        {"draw_line_width_color", PrimitiveFn_DrawLineWidthColour, 7},
        {"draw_rectangle", PrimitiveFn_DrawRectangle, 5},
        {"draw_rectangle_colour", PrimitiveFn_DrawRectangleColour, 9},
        {"draw_rectangle_color", PrimitiveFn_DrawRectangleColour, 9},
        {"draw_roundrect", PrimitiveFn_DrawRoundRect, 5},
        {"draw_roundrect_ext", PrimitiveFn_DrawRoundRectExt, 7},
        {"draw_roundrect_colour", PrimitiveFn_DrawRoundRectColour, 7},
        {"draw_roundrect_color", PrimitiveFn_DrawRoundRectColour, 7},
        {"draw_roundrect_colour_ext", PrimitiveFn_DrawRoundRectColourExt, 9},
        {"draw_roundrect_color_ext", PrimitiveFn_DrawRoundRectColourExt, 9},
        {"draw_triangle", PrimitiveFn_DrawTriangle, 7},
        {"draw_triangle_colour", PrimitiveFn_DrawTriangleColour, 10},
        {"draw_triangle_color", PrimitiveFn_DrawTriangleColour, 10},
        {"draw_circle", PrimitiveFn_DrawCircle, 4},
        {"draw_circle_colour", PrimitiveFn_DrawCircleColour, 6},
        {"draw_circle_color", PrimitiveFn_DrawCircleColour, 6},
        {"draw_ellipse", PrimitiveFn_DrawEllipse, 5},
        {"draw_ellipse_colour", PrimitiveFn_DrawEllipseColour, 7},
        {"draw_ellipse_color", PrimitiveFn_DrawEllipseColour, 7},
        {"draw_arrow", PrimitiveFn_DrawArrow, 5},
        {"draw_button", PrimitiveFn_DrawButton, 5},
        {"draw_healthbar", PrimitiveFn_DrawHealthbar, 11},
        {"draw_path", PrimitiveFn_DrawPath, 4},
        {"draw_clear", PrimitiveFn_DrawClear, 1},
        {"draw_clear_alpha", PrimitiveFn_DrawClearAlpha, 2},
        {"draw_primitive_begin", PrimitiveFn_PrimitiveBegin, 1},
        {"draw_primitive_begin_texture", PrimitiveFn_PrimitiveBeginTexture, 2},
        {"draw_vertex", PrimitiveFn_Vertex, 2},
        {"draw_vertex_colour", PrimitiveFn_VertexColour, 4},
        {"draw_vertex_color", PrimitiveFn_VertexColour, 4},
        {"draw_vertex_texture", PrimitiveFn_VertexTexture, 4},
        {"draw_vertex_texture_colour", PrimitiveFn_VertexTextureColour, 6},
        {"draw_vertex_texture_color", PrimitiveFn_VertexTextureColour, 6},
        {"draw_primitive_end", PrimitiveFn_PrimitiveEnd, 0},
        {"make_colour_rgb", PrimitiveFn_MakeColourRGB, 3},
        {"make_color_rgb", PrimitiveFn_MakeColourRGB, 3},
        {"make_colour_hsv", PrimitiveFn_MakeColourHSV, 3},
        {"make_color_hsv", PrimitiveFn_MakeColourHSV, 3},
        {"colour_get_red", PrimitiveFn_ColourGetRed, 1},
        {"color_get_red", PrimitiveFn_ColourGetRed, 1},
        {"colour_get_green", PrimitiveFn_ColourGetGreen, 1},
        {"color_get_green", PrimitiveFn_ColourGetGreen, 1},
        {"colour_get_blue", PrimitiveFn_ColourGetBlue, 1},
        {"color_get_blue", PrimitiveFn_ColourGetBlue, 1},
        {"colour_get_hue", PrimitiveFn_ColourGetHue, 1},
        {"color_get_hue", PrimitiveFn_ColourGetHue, 1},
        {"colour_get_saturation", PrimitiveFn_ColourGetSaturation, 1},
        {"color_get_saturation", PrimitiveFn_ColourGetSaturation, 1},
        {"colour_get_value", PrimitiveFn_ColourGetValue, 1},
        {"color_get_value", PrimitiveFn_ColourGetValue, 1},
        {"merge_colour", PrimitiveFn_MergeColour, 3},
        {"merge_color", PrimitiveFn_MergeColour, 3},
        {"draw_set_colour", PrimitiveFn_DrawSetColour, 1},
        {"draw_set_color", PrimitiveFn_DrawSetColour, 1},
        {"draw_get_colour", PrimitiveFn_DrawGetColour, 0},
        {"draw_get_color", PrimitiveFn_DrawGetColour, 0},
        {"draw_set_alpha", PrimitiveFn_DrawSetAlpha, 1},
        {"draw_get_alpha", PrimitiveFn_DrawGetAlpha, 0},
        {"draw_set_circle_precision", PrimitiveFn_DrawSetCirclePrecision, 1},
        {"draw_get_circle_precision", PrimitiveFn_DrawGetCirclePrecision, 0},
        {"shader_enable_corner_id", PrimitiveFn_ShaderEnableCornerId, 1},
        {"draw_enable_swf_aa", PrimitiveFn_DrawEnableSwfAA, 1},
        {"draw_set_swf_aa_level", PrimitiveFn_DrawSetSwfAALevel, 1},
        {"draw_get_swf_aa_level", PrimitiveFn_DrawGetSwfAALevel, 0},
        {"draw_getpixel_ext", PrimitiveFn_DrawGetPixelExt, 2},
        {"draw_getpixel", PrimitiveFn_DrawGetPixel, 2},
        {"screen_save", PrimitiveFn_ScreenSave, 1},
        {"screen_save_part", PrimitiveFn_ScreenSavePart, 5},
    };
    Builtin_Register(kRows);
}
