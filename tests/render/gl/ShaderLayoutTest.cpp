// The built-in shaders' constant blocks, as the GL compiler lays them out,
// agree byte for byte with the structures the state cache uploads.

#include "GlTestSupport.h"

#include <epoxy/gl.h>

#include <cstddef>

namespace {

// Links pairs of built-in shaders into GL programs and asks the driver where it placed the
// uniforms and how large each block is, then compares the answers with offsetof and sizeof of the
// C++ structures. The lit pair is measured in detail; the other pairs are only linked. Both
// queries answer -1 for a name the program lacks, which no offsetof can equal. The caller owns the
// returned program and deletes it.
GLuint ShaderLayout_Link(int pair) {
    const GLuint program = GlReference_Program(BuiltinShader_VertexSource(pair), BuiltinShader_PixelSource(pair));
    EXPECT_NE(program, 0u) << "pair " << pair;
    return program;
}

// -1 when the program has no such active uniform.
GLint ShaderLayout_Offset(GLuint program, const char* name) {
    // GL reports an unknown name by storing GL_INVALID_INDEX, not by raising an error, so the
    // index is tested before it is used.
    GLuint index = GL_INVALID_INDEX;
    glGetUniformIndices(program, 1, &name, &index);
    if (index == GL_INVALID_INDEX) return -1;
    GLint offset = -1;
    glGetActiveUniformsiv(program, 1, &index, GL_UNIFORM_OFFSET, &offset);
    return offset;
}

GLint ShaderLayout_BlockSize(GLuint program, const char* block) {
    GLuint index = glGetUniformBlockIndex(program, block);
    if (index == GL_INVALID_INDEX) return -1;
    GLint size = -1;
    glGetActiveUniformBlockiv(program, index, GL_UNIFORM_BLOCK_DATA_SIZE, &size);
    return size;
}

class ShaderLayout : public GlDeviceTest {};

TEST_F(ShaderLayout, BlocksMatchTheUploadedStructures) {
    GLuint lit = ShaderLayout_Link(PAIR_LIT);
    const struct {
        const char* name;
        size_t offset;
    } vertex[] = {
        {"worldmat", offsetof(MatrixConstants, worldmat)},
        {"worldviewmat", offsetof(MatrixConstants, worldviewmat)},
        {"worldviewprojmat", offsetof(MatrixConstants, worldviewprojmat)},
        {"lightingenable", offsetof(VertexMaterialConstants, lightingenable)},
        {"fogenable", offsetof(VertexMaterialConstants, fogenable)},
        {"fogstart", offsetof(VertexMaterialConstants, fogstart)},
        {"rcpfogrange", offsetof(VertexMaterialConstants, rcpfogrange)},
        {"ambientcol", offsetof(LightingConstants, ambientcol)},
        {"dirlights[0].posrange", offsetof(LightingConstants, dirlights)},
        {"dirlights[1].colour", offsetof(LightingConstants, dirlights) + sizeof(LightSlotConstants) +
                                    offsetof(LightSlotConstants, colour)},
        {"pointlights[0].posrange", offsetof(LightingConstants, pointlights)},
    };
    // The entry for dirlights[1].colour also checks the array stride: its offset is the array's
    // start, plus one whole LightSlotConstants, plus the colour's place in a slot.
    for (const auto& v : vertex) EXPECT_EQ(ShaderLayout_Offset(lit, v.name), GLint(v.offset)) << v.name;
    // Equal sizes also catch extra members or padding at the end of a block, which the offsets
    // above would miss.
    EXPECT_EQ(ShaderLayout_BlockSize(lit, "VSCB0"), GLint(sizeof(MatrixConstants)));
    EXPECT_EQ(ShaderLayout_BlockSize(lit, "VSCB1"), GLint(sizeof(VertexMaterialConstants)));
    EXPECT_EQ(ShaderLayout_BlockSize(lit, "VSCB2"), GLint(sizeof(LightingConstants)));
    const struct {
        const char* name;
        size_t offset;
    } pixel[] = {
        {"PSCB0.fogenable", offsetof(PixelMaterialConstants, fogenable)},
        {"PSCB0.fogcolR", offsetof(PixelMaterialConstants, fogcol)},
        {"PSCB0.fogcolB", offsetof(PixelMaterialConstants, fogcol) + 8},
        {"PSCB0.alphatestenable", offsetof(PixelMaterialConstants, alphatestenable)},
        {"PSCB0.alpharef", offsetof(PixelMaterialConstants, alpharef)},
    };
    // These names carry the block's name because GL prefixes the members of a block declared with
    // an instance name. fogcolB is the third 4-byte component, hence fogcol + 8.
    for (const auto& p : pixel) EXPECT_EQ(ShaderLayout_Offset(lit, p.name), GLint(p.offset)) << p.name;
    // The shader's block may end before the structure does; it must not be longer, or it would
    // read past the uploaded bytes.
    EXPECT_LE(ShaderLayout_BlockSize(lit, "PSCB0"), GLint(sizeof(PixelMaterialConstants)));
    glDeleteProgram(lit);
    // Linking is the whole check here, made inside ShaderLayout_Link. Deleting program 0 after a
    // failed link does nothing in GL.
    for (int pair : {PAIR_FULL, PAIR_COLOUR, PAIR_TEXTURED}) glDeleteProgram(ShaderLayout_Link(pair));
}

} // namespace
