// The four built-in shader pairs: colour (16-byte layout), textured (24),
// full and lit (36). Constant blocks mirror the state cache's buffers.
#include "render/gpu/VertexBuilder.h"

namespace {

// This header opens each vertex source because GLSL wants #version before anything else. Under
// std140 the three matrices take 64 bytes each, 192 in all, and the four scalars of VSCB1 pack
// into 16 bytes. A buffer filled in another order or with other padding would be misread without
// any error.
#define BUILTIN_SHADER_VS_HEADER                                                                             \
    "#version 330 core\n"                                                                                    \
    "layout(std140) uniform VSCB0 { mat4 worldmat; mat4 worldviewmat; mat4 worldviewprojmat; };\n"        \
    "layout(std140) uniform VSCB1 { int lightingenable; int fogenable; float fogstart; float rcpfogrange; };\n"

// Linear fog by view-space depth, 0 at fogstart and 1 at fogstart + 1 / rcpfogrange. With fogstart
// 100 and rcpfogrange 0.01, a depth of 150 gives 0.5. The result may lie outside 0 to 1; the pixel
// tail clamps it after interpolation. It reads both uniform blocks, so it must follow the header.
#define BUILTIN_SHADER_FOG                                                                                   \
    "float FogFactor(vec4 p) {\n"                                                                            \
    "    if (fogenable == 0) return 0.0;\n"                                                                  \
    "    return ((worldviewmat * p).z - fogstart) * rcpfogrange;\n"                                         \
    "}\n"

// This layout has no texture coordinate, yet vTexCoord is still written, as zero, because the
// shared pixel header declares it as an input.
const char kBuiltinColourVs[] = BUILTIN_SHADER_VS_HEADER BUILTIN_SHADER_FOG
    "layout(location = 0) in vec3 inPosition;\n"
    "layout(location = 1) in vec4 inColour;\n"
    "out vec4 vColour;\n"
    "out vec2 vTexCoord;\n"
    "out float vFog;\n"
    "void main() {\n"
    "    vec4 p = vec4(inPosition, 1.0);\n"
    "    gl_Position = worldviewprojmat * p;\n"
    "    vColour = inColour;\n"
    "    vTexCoord = vec2(0.0);\n"
    "    vFog = FogFactor(p);\n"
    "}\n";

// The attribute locations are fixed in the source, so the vertex layout must feed position to 0,
// colour to 1 and texture coordinate to 2.
const char kBuiltinTexturedVs[] = BUILTIN_SHADER_VS_HEADER BUILTIN_SHADER_FOG
    "layout(location = 0) in vec3 inPosition;\n"
    "layout(location = 1) in vec4 inColour;\n"
    "layout(location = 2) in vec2 inTexCoord;\n"
    "out vec4 vColour;\n"
    "out vec2 vTexCoord;\n"
    "out float vFog;\n"
    "void main() {\n"
    "    vec4 p = vec4(inPosition, 1.0);\n"
    "    gl_Position = worldviewprojmat * p;\n"
    "    vColour = inColour;\n"
    "    vTexCoord = inTexCoord;\n"
    "    vFog = FogFactor(p);\n"
    "}\n";

// The normal of the 36-byte layout arrives at location 3. Position, colour, texture coordinate and
// fog come out as in the textured source; lighting is left to the lit one.
const char kBuiltinFullVs[] = BUILTIN_SHADER_VS_HEADER BUILTIN_SHADER_FOG
    "layout(location = 0) in vec3 inPosition;\n"
    "layout(location = 1) in vec4 inColour;\n"
    "layout(location = 2) in vec2 inTexCoord;\n"
    "layout(location = 3) in vec3 inNormal;\n"
    "out vec4 vColour;\n"
    "out vec2 vTexCoord;\n"
    "out float vFog;\n"
    "void main() {\n"
    "    vec4 p = vec4(inPosition, 1.0);\n"
    "    gl_Position = worldviewprojmat * p;\n"
    "    vColour = inColour;\n"
    "    vTexCoord = inTexCoord;\n"
    "    vFog = FogFactor(p);\n"
    "}\n";

// Lights per vertex in world space. The direction in posrange is the way the light travels, hence
// the minus before each dot product, and it is not normalised, so its length scales the
// brightness. A point light has full strength inside its range and none outside, and len > 0
// avoids dividing by zero at the light itself. Ambient is added after the vertex colour is
// multiplied in: sum 0.5, colour 0.8 and ambient 0.2 give 0.6. Alpha stays as it came. A slot with
// a black colour adds nothing.
const char kBuiltinLitVs[] = BUILTIN_SHADER_VS_HEADER BUILTIN_SHADER_FOG
    "struct LightSlot { vec4 posrange; vec4 colour; };\n"
    "layout(std140) uniform VSCB2 { vec4 ambientcol; LightSlot dirlights[8]; LightSlot pointlights[8]; };\n"
    "layout(location = 0) in vec3 inPosition;\n"
    "layout(location = 1) in vec4 inColour;\n"
    "layout(location = 2) in vec2 inTexCoord;\n"
    "layout(location = 3) in vec3 inNormal;\n"
    "out vec4 vColour;\n"
    "out vec2 vTexCoord;\n"
    "out float vFog;\n"
    "void main() {\n"
    "    vec4 p = vec4(inPosition, 1.0);\n"
    "    gl_Position = worldviewprojmat * p;\n"
    "    vColour = inColour;\n"
    "    if (lightingenable != 0) {\n"
    "        vec3 n = normalize(mat3(worldmat) * inNormal);\n"
    "        vec3 wp = (worldmat * p).xyz;\n"
    "        vec3 sum = vec3(0.0);\n"
    "        for (int i = 0; i < 8; i++)\n"
    "            sum += max(0.0, -dot(n, dirlights[i].posrange.xyz)) * dirlights[i].colour.rgb;\n"
    "        for (int i = 0; i < 8; i++) {\n"
    "            vec3 d = wp - pointlights[i].posrange.xyz;\n"
    "            float len = length(d);\n"
    "            float inside = len < pointlights[i].posrange.w ? 1.0 : 0.0;\n"
    "            float lambert = len > 0.0 ? max(0.0, -dot(n, d / len)) : 0.0;\n"
    "            sum += inside * lambert * pointlights[i].colour.rgb;\n"
    "        }\n"
    "        vColour.rgb = min(sum * inColour.rgb + ambientcol.rgb, vec3(1.0));\n"
    "    }\n"
    "    vTexCoord = inTexCoord;\n"
    "    vFog = FogFactor(p);\n"
    "}\n";

// The fog colour is three floats and not a vec3: std140 would align a vec3 to 16 bytes, whereas
// these sit at offsets 4, 8 and 12, with alphatestenable at 16 and alpharef at 20. The inputs must
// match the outputs of the vertex sources by name and type.
#define BUILTIN_SHADER_PS_HEADER                                                                             \
    "#version 330 core\n"                                                                                    \
    "layout(std140) uniform PSCB0 { int fogenable; float fogcolR; float fogcolG; float fogcolB;\n"        \
    "                              int alphatestenable; float alpharef; } pm;\n"                             \
    "in vec4 vColour;\n"                                                                                     \
    "in vec2 vTexCoord;\n"                                                                                   \
    "in float vFog;\n"                                                                                       \
    "out vec4 outColour;\n"

// Expects an open main with the colour in c, and closes it. Alpha equal to alpharef is discarded
// too, so a reference of 0 drops fully transparent fragments. Fog blends only the colour and
// leaves alpha: a vFog of 0.25 moves it a quarter of the way to the fog colour.
#define BUILTIN_SHADER_PS_TAIL                                                                               \
    "    if (pm.alphatestenable != 0 && c.a <= pm.alpharef) discard;\n"                                           \
    "    if (pm.fogenable != 0)\n"                                                                           \
    "        c.rgb = c.rgb + clamp(vFog, 0.0, 1.0) * (vec3(pm.fogcolR, pm.fogcolG, pm.fogcolB) - c.rgb);\n" \
    "    outColour = c;\n"                                                                                   \
    "}\n"

// Without alpha test and fog the tail only writes the colour. A software
// rasteriser runs both ways of a uniform test for every fragment, so draws
// with both off take these plain variants, which shade alike.
#define BUILTIN_SHADER_PS_PLAIN_TAIL \
    "    outColour = c;\n"           \
    "}\n"
// Leaves main open with the result in c, so one of the two tails has to follow.
#define BUILTIN_SHADER_TEXTURED_MAIN \
    "uniform sampler2D tex0;\n"      \
    "void main() {\n"                \
    "    vec4 c = texture(tex0, vTexCoord) * vColour;\n"
// The same contract as the textured body, but without a sampler, so no texture needs to be bound.
#define BUILTIN_SHADER_COLOUR_MAIN \
    "void main() {\n"              \
    "    vec4 c = vColour;\n"
const char kBuiltinTexturedPs[] = BUILTIN_SHADER_PS_HEADER BUILTIN_SHADER_TEXTURED_MAIN BUILTIN_SHADER_PS_TAIL;
const char kBuiltinColourPs[] = BUILTIN_SHADER_PS_HEADER BUILTIN_SHADER_COLOUR_MAIN BUILTIN_SHADER_PS_TAIL;
// The plain variants keep the whole pixel header, so they link with the same vertex sources and
// see the same uniform block as the full ones.
const char kBuiltinTexturedPlainPs[] =
    BUILTIN_SHADER_PS_HEADER BUILTIN_SHADER_TEXTURED_MAIN BUILTIN_SHADER_PS_PLAIN_TAIL;
const char kBuiltinColourPlainPs[] = BUILTIN_SHADER_PS_HEADER BUILTIN_SHADER_COLOUR_MAIN BUILTIN_SHADER_PS_PLAIN_TAIL;

} // namespace

// Any value other than full, lit or colour gets the textured source, so an unknown pair is not
// reported.
const char* BuiltinShader_VertexSource(int pair) {
    switch (pair) {
    case PAIR_FULL: return kBuiltinFullVs;
    case PAIR_LIT: return kBuiltinLitVs;
    case PAIR_COLOUR: return kBuiltinColourVs;
    default: return kBuiltinTexturedVs;
    }
}

// Full and lit share the textured pixel source: their vertex stages hand over the same three
// outputs, with any lighting already in vColour.
const char* BuiltinShader_PixelSource(int pair) {
    return pair == PAIR_COLOUR ? kBuiltinColourPs : kBuiltinTexturedPs;
}

// Right only for draws with both alpha test and fog off, since this source ignores those settings.
// The choice by pair must stay in step with BuiltinShader_PixelSource.
const char* BuiltinShader_PlainPixelSource(int pair) {
    return pair == PAIR_COLOUR ? kBuiltinColourPlainPs : kBuiltinTexturedPlainPs;
}

// Makes the colour come from one vertex of each primitive instead of being interpolated. Use the
// same flag for both stages of a program, as GLSL 3.30 wants the qualifier to agree on the two
// sides.
std::string BuiltinShader_FlatColour(const char* source, bool flat) {
    std::string text(source);
    if (!flat) return text;
    // A vertex source holds the first form and a pixel source the second, so one function serves
    // both. The leading line break ties the match to the start of a line.
    for (const char* declaration : {"\nout vec4 vColour;", "\nin vec4 vColour;"}) {
        const size_t at = text.find(declaration);
        // The + 1 steps over the line break, giving "flat out vec4 vColour;" on its own line. A
        // source without the declaration is returned unchanged.
        if (at != std::string::npos) text.insert(at + 1, "flat ");
    }
    return text;
}
