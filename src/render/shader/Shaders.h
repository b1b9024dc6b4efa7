#pragma once
// The game's shaders: one record per SHDR entry, the shader that drawing
// uses (pending, current and whether they differ), and the built-in values
// fed to every applied shader (matrices, lights, ambient colour, lighting).

#include "core/value/RValue.h"

#include <cstdint>
#include <string>

struct GR_Texture;

struct CShader {
    int index = 0;
    // Never reused in a run: a cache keyed on it cannot take a new shader
    // made at a freed one's address for the old one.
    uint64_t serial = 0;
    const char* name = "";
    int type = 0;
    const uint8_t* programs[8] = {}; // [6] vertex, [7] pixel program of this back end
    uint64_t programBytes[8] = {};   // readable from each reference (to its chunk's end)
    const uint8_t* extended[6] = {};
    uint32_t extendedSizes[4] = {};
    bool hasErrorText = false;
    std::string errorText;
    int errorStage = 0; // 0 vertex, 1 pixel
    int attributeCount = 0;
    const char** attributes = nullptr; // owned array, names inside the data file
    int program = -1;
    int baseTextureRegister = -1;
    // The built-in values, per stage (vertex, pixel): each stage has its own
    // copy of them, and both may read them.
    int uMatrices[2] = {-1, -1}, uLightsDirection[2] = {-1, -1}, uLightsPosRange[2] = {-1, -1},
        uLightsColour[2] = {-1, -1}, uAmbientColour[2] = {-1, -1}, uLightingEnabled[2] = {-1, -1};
    // The fog values, per stage as above.
    int uFogEnabled[2] = {-1, -1}, uFogStart[2] = {-1, -1}, uFogRcpRange[2] = {-1, -1}, uFogColour[2] = {-1, -1};
};

// The SHDR chunk (body inside the image at base). Damaged entries refuse
// the data file; shaders that do not compile keep an error text.
bool Shader_Load(const uint8_t* body, uint32_t size, uint8_t* base);
CShader* Shader_Add(const char* name, int type, const uint8_t* const programs[8], const uint8_t* const extended[6],
                    const uint32_t extendedSizes[4], int attributeCount, const char* const* attributes);
CShader* Shader_Get(int index);
int Shader_Count();
bool Shader_Exists(int index);
int Shader_Find(const char* name);
const char* Shader_GetName(int index);
void Shader_Set(int index);
void Shader_Reset();
void Shader_SetPending(CShader* shader);
void Shader_Apply();
// Gives the current shader the fog of the applied render states (on, start,
// 1 / range, colour) where it declares them; called before each of its
// draws, as fog can change while a shader stays set.
void Shader_UploadFog();
// Gives the current shader the five matrices when they changed since it
// last took them (a matrix, target or camera set after the shader); called
// before each of its draws.
void Shader_UploadMatricesIfChanged();
// The shader applied to the GPU, none for the built-in shaders; applies a
// pending one first.
CShader* Shader_Current();
CShader* Shader_Pending();
bool Shader_Dirty();
// Frees every record and program; pending and current become none.
void Shader_FreeAll();

bool Shader_Compile(CShader* shader);
// Raises the shader's error text as a shader compilation error.
void Shader_ReportError(CShader* shader);

// What a texture argument of a built-in names: a texture id in use, or a
// texture page entry's texture; none for -1 or anything else.
GR_Texture* Shader_TextureArgument(intptr_t value);

// Registers the shader_* built-ins with texture_set_stage and the texel-size
// queries.
void Shader_RegisterFunctions();
