/*
 * Turns pairs of GLSL vertex and fragment texts into the shader chunk of a data file. A stage's
 * text is split into body, moved uniforms and samplers, given a generated prelude, then compiled
 * and linked with its partner. GL's reflection fills one ShaderBlobSpec per stage, which is
 * encoded to bytes and kept in a ShaderEntry for the chunk writer. Naming ties the steps together:
 * the prelude writes names such as VSCB1, tex2 and the _ps suffix, and the reflection code takes
 * them apart again, so both sides must change together.
 */
#include "ShaderWriter.h"

#include <epoxy/egl.h>
#include <epoxy/gl.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <regex>
#include <sstream>

namespace databuilder {

namespace {

// Stores v with its low byte first, whatever the byte order of the build machine. It overwrites
// and does not grow the vector, so the four bytes at that position must already exist.
void ShaderWriter_Put(std::vector<uint8_t>& out, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + size_t(i)] = uint8_t(v >> (8 * i));
}

// The semantic goes into the blob's input table, the usage selects the location, and the GLSL type
// is used in the prelude's declaration.
struct ShaderAttribute {
    const char* stem;
    const char* semantic;
    int usage;
    const char* glslType;
};
const ShaderAttribute kShaderAttributes[] = {
    {"inPosition", "POSITION", 1, "vec3"},       {"inColour", "COLOR", 2, "vec4"},
    {"inTexCoord", "TEXCOORD", 4, "vec2"},       {"inNormal", "NORMAL", 3, "vec3"},
    {"inTangent", "TANGENT", 8, "vec3"},         {"inBinormal", "BINORMAL", 9, "vec3"},
    {"inBlendWeight", "BLENDWEIGHT", 5, "vec4"}, {"inBlendIndices", "BLENDINDICES", 6, "vec4"},
    {"inPointSize", "PSIZE", 7, "float"},        {"inFog", "FOG", 12, "float"},
};

// The runner binds (usage, index) pairs to these locations.
int ShaderWriter_Location(int usage, int index) {
    // The row number is the location, so reordering rows moves attributes. For example,
    // inTexCoord1 has usage 4 and index 1, which is row 4, and inColour1 is row 7.
    static const int kSlots[16][2] = {{1, 0}, {2, 0}, {4, 0}, {3, 0}, {4, 1}, {4, 2}, {4, 3}, {2, 1},
                                      {8, 0}, {9, 0}, {5, 0}, {6, 0}, {7, 0}, {12, 0}, {4, 4}, {4, 5}};
    for (int location = 0; location < 16; ++location)
        if (kSlots[location][0] == usage && kSlots[location][1] == index) return location;
    return -1;
}

// The attribute a name follows, and its usage index; none for another name.
const ShaderAttribute* ShaderWriter_Attribute(const std::string& name, int* index) {
    for (const ShaderAttribute& a : kShaderAttributes) {
        const size_t stem = std::strlen(a.stem);
        // A stem only has to match the start of the name. What follows must be nothing or a single
        // digit, so inTexCoord3 gives index 3 while inTexCoord12 and inTexCoordX fall through to
        // null.
        if (name.compare(0, stem, a.stem) != 0) continue;
        const std::string rest = name.substr(stem);
        if (rest.empty()) {
            *index = 0;
            return &a;
        }
        if (rest.size() == 1 && rest[0] >= '0' && rest[0] <= '9') {
            *index = rest[0] - '0';
            return &a;
        }
    }
    return nullptr;
}

// The array part keeps its brackets, as in "[8]", and is empty for a plain member, so it can be
// pasted straight after the name.
struct ShaderMember {
    std::string type, name, array;
};
const ShaderMember kShaderBuiltinMembers[] = {
    {"mat4", "qv_Matrices", "[5]"},        {"vec4", "qv_Lights_Direction", "[8]"},
    {"vec4", "qv_Lights_PosRange", "[8]"}, {"vec4", "qv_Lights_Colour", "[8]"},
    {"vec4", "qv_AmbientColour", ""},      {"int", "qv_LightingEnabled", ""},
    {"int", "qv_FogEnabled", ""},          {"float", "qv_FogStart", ""},
    {"float", "qv_FogRcpRange", ""},       {"vec4", "qv_FogColour", ""},
};
// GL links block members of both stages by name, so the fragment stage's
// members carry this suffix (its text reaches them through #define).
const char kShaderPixelSuffix[] = "_ps";

struct ShaderStageText {
    std::string body;                  // the user's text with moved lines blanked
    std::vector<ShaderMember> members; // the moved uniforms
    std::vector<std::string> samplers; // declared samplers in order
};

// Builds the text of one block, named by prefix and register. For the fragment stage a member such
// as qv_FogStart is declared as qv_FogStart_ps and followed by "#define qv_FogStart
// qv_FogStart_ps", so the user's body compiles unchanged.
std::string ShaderWriter_Block(const char* prefix, int reg, const std::vector<ShaderMember>& members, bool pixel) {
    std::string out = std::string("layout(std140) uniform ") + prefix + std::to_string(reg) + " {\n";
    std::string defines;
    for (const ShaderMember& m : members) {
        out += "    " + m.type + " " + m.name + (pixel ? kShaderPixelSuffix : "") + m.array + ";\n";
        if (pixel) defines += "#define " + m.name + " " + m.name + kShaderPixelSuffix + "\n";
    }
    return out + "};\n" + defines;
}

// Works line by line. A removed line is emptied and still written out with its newline, so the
// body has as many lines as the source and compiler messages keep their line numbers.
ShaderStageText ShaderWriter_Split(const std::string& source) {
    // The match covers a whole line holding one declaration. Group 3 is the optional array size
    // with its brackets; when it is absent, the member's array string is empty.
    static const std::regex uniform(R"(^\s*uniform\s+(\w+)\s+(\w+)\s*(\[\s*\d+\s*\])?\s*;\s*$)");
    ShaderStageText out;
    std::istringstream in(source);
    std::string line;
    int depth = 0;
    bool first = true;
    while (std::getline(in, line)) {
        // The prelude opens with its own #version, and GLSL accepts that directive only ahead of
        // other code, so one on the user's first line has to go.
        if (first && line.rfind("#version", 0) == 0) line.clear();
        first = false;
        std::smatch m;
        if (depth == 0 && std::regex_match(line, m, uniform)) {
            const std::string type = m[1], name = m[2];
            if (type.rfind("sampler", 0) == 0) {
                // The fragment prelude declares this sampler as tex0, so keeping the user's line
                // would declare it twice. Other sampler lines stay in the body, where a #define
                // turns their names into texN.
                if (name == "qv_BaseTexture") line.clear();
                else out.samplers.push_back(name);
            } else {
                out.members.push_back({type, name, std::string(m[3])});
                line.clear();
            }
        }
        // Tracks brace nesting so that lines inside functions, structs or blocks are not taken for
        // file-scope uniforms. A line that was moved is empty by now and adds nothing.
        for (char c : line) depth += c == '{' ? 1 : c == '}' ? -1 : 0;
        out.body += line + "\n";
    }
    return out;
}

} // namespace

std::vector<uint8_t> EncodeShaderBlob(const ShaderBlobSpec& spec) {
    std::vector<uint8_t> out(13 * 4, 0);
    // Names are stored behind the tables, so their offsets are unknown while rows are written. The
    // position of a row's first word is noted here and filled in by the loop over names.
    std::vector<std::pair<size_t, std::string>> names; // word position, text
    // Reserves zeroed rows at the end of the blob and records their offset in the header, or 0 for
    // an empty table. It returns an offset because a pointer would not survive the vector's
    // growth. With two buffers the first table starts at byte 52 and takes 2 * 5 * 4 = 40 bytes,
    // so the uniform table starts at 92.
    auto table = [&](size_t headerWord, size_t count, size_t words) {
        ShaderWriter_Put(out, headerWord * 4, count ? uint32_t(out.size()) : 0);
        const size_t at = out.size();
        out.resize(out.size() + count * words * 4, 0);
        return at;
    };
    ShaderWriter_Put(out, 4, uint32_t(spec.buffers.size()));
    ShaderWriter_Put(out, 8, uint32_t(spec.uniforms.size()));
    ShaderWriter_Put(out, 12, uint32_t(spec.samplers.size()));
    ShaderWriter_Put(out, 20, uint32_t(spec.inputs.size()));
    size_t at = table(7, spec.buffers.size(), 5);
    for (const auto& b : spec.buffers) {
        names.emplace_back(at, b.name);
        ShaderWriter_Put(out, at + 4, b.reg);
        ShaderWriter_Put(out, at + 16, b.size);
        at += 20;
    }
    at = table(8, spec.uniforms.size(), 8);
    for (const auto& u : spec.uniforms) {
        names.emplace_back(at, u.name);
        // This order is the row layout after the name word; words[0] lands at byte 4 of the
        // 32-byte row.
        const uint32_t words[7] = {u.buffer, u.offset, u.size, u.cls, u.columns, u.rows, u.elements};
        for (int i = 0; i < 7; ++i) ShaderWriter_Put(out, at + 4 + 4 * size_t(i), words[i]);
        at += 32;
    }
    at = table(9, spec.samplers.size(), 3);
    for (const auto& s : spec.samplers) {
        names.emplace_back(at, s.name);
        ShaderWriter_Put(out, at + 4, s.reg);
        at += 12;
    }
    at = table(11, spec.inputs.size(), 5);
    for (const auto& i : spec.inputs) {
        names.emplace_back(at, i.semantic);
        ShaderWriter_Put(out, at + 4, i.index);
        at += 20;
    }
    for (const auto& [word, text] : names) {
        ShaderWriter_Put(out, word, uint32_t(out.size()));
        out.insert(out.end(), text.begin(), text.end());
        out.push_back(0);
    }
    // The stored code size leaves out the NUL, while the bytes themselves include it.
    ShaderWriter_Put(out, 24, uint32_t(spec.code.size()));
    ShaderWriter_Put(out, 48, uint32_t(out.size()));
    out.insert(out.end(), spec.code.begin(), spec.code.end());
    out.push_back(0);
    while (out.size() % 4) out.push_back(0);
    // The length can be written only now, because it counts the names, the code and the padding to
    // a multiple of four.
    ShaderWriter_Put(out, 0, uint32_t(out.size()));
    return out;
}

Blob& AddShaders(DataFileBuilder& file, const std::vector<ShaderEntry>& shaders) {
    return file.PointerListChunk("SHDR", shaders.size(), [&](size_t index, Blob& body) {
        const ShaderEntry& s = shaders[index];
        const std::string vertexLabel = file.NewLabel("shdr.v"), pixelLabel = file.NewLabel("shdr.p");
        // An error text takes the same slot as a blob. The two flags decide both whether a
        // reference is written and whether its label is placed below, so the two uses must stay in
        // step.
        const bool hasVertex = s.vertexBlob || s.vertexError, hasPixel = s.pixelBlob || s.pixelError;
        body.String(s.name);
        body.U32(s.type);
        for (int r = 0; r < 6; ++r) body.U32(0);
        if (hasVertex) body.Ref(vertexLabel); else body.U32(0);
        if (hasPixel) body.Ref(pixelLabel); else body.U32(0);
        body.U32(uint32_t(s.attributes.size()));
        for (const std::string& a : s.attributes) body.String(a);
        // Puts the payload behind the fixed fields, where the label resolves the earlier
        // reference. A blob wins over an error if both are set, and padding brings the body back
        // to a multiple of four for what follows.
        auto place = [&](const std::string& label, const std::optional<std::vector<uint8_t>>& blob,
                         const std::optional<std::string>& error) {
            body.Label(label);
            if (blob)
                body.Raw(blob->data(), blob->size());
            else if (error)
                body.Text(*error);
            while (body.Size() % 4) body.U8(0);
        };
        if (hasVertex) place(vertexLabel, s.vertexBlob, s.vertexError);
        if (hasPixel) place(pixelLabel, s.pixelBlob, s.pixelError);
    });
}

std::string ShaderSource_Section(const std::string& text, const std::string& stage) {
    // A text with no mark at all serves as either stage. Once a mark is present, lines ahead of
    // the first one belong to no stage and are dropped.
    if (text.find("// @") == std::string::npos) return text;
    std::istringstream in(text);
    std::string line, out;
    bool inside = false;
    while (std::getline(in, line)) {
        if (line.rfind("// @", 0) == 0) {
            // The rest of the mark line must equal the stage name exactly. Sections repeated under
            // the same name are joined in order.
            inside = line.substr(4) == stage;
            continue;
        }
        if (inside) out += line + "\n";
    }
    return out;
}

std::string ShaderSource_Stage(const ShaderSource& source, bool vertex) {
    // The fragment text is split even for the vertex stage, since its sampler count sets the first
    // vertex register. With two fragment samplers these are tex1 and tex2, and the first vertex
    // sampler becomes tex3. qv_BaseTexture is not counted.
    const ShaderStageText fragment = ShaderWriter_Split(source.fragment);
    const ShaderStageText own = vertex ? ShaderWriter_Split(source.vertex) : fragment;
    // Sampler registers count over both stages: fragment first.
    int firstRegister = 1 + (vertex ? int(fragment.samplers.size()) : 0);
    std::string out = "#version 330 core\n";
    const char* prefix = vertex ? "VSCB" : "PSCB";
    out += ShaderWriter_Block(prefix, 0, std::vector<ShaderMember>(std::begin(kShaderBuiltinMembers), std::end(kShaderBuiltinMembers)), !vertex);
    // GLSL does not allow a block without members, so register 1 is left out when the stage moved
    // no uniforms.
    if (!own.members.empty()) out += ShaderWriter_Block(prefix, 1, own.members, !vertex);
    if (!vertex) out += "uniform sampler2D tex0;\n#define qv_BaseTexture tex0\n";
    for (size_t i = 0; i < own.samplers.size(); ++i)
        out += "#define " + own.samplers[i] + " tex" + std::to_string(firstRegister + int(i)) + "\n";
    if (vertex)
        for (const std::string& name : source.attributes) {
            int index = 0;
            // A name with no known stem, or with an index that has no slot, gets no declaration.
            // For inTexCoord1 the line becomes "layout(location = 4) in vec2 inTexCoord1;".
            const ShaderAttribute* a = ShaderWriter_Attribute(name, &index);
            const int location = a ? ShaderWriter_Location(a->usage, index) : -1;
            if (location >= 0)
                out += "layout(location = " + std::to_string(location) + ") in " + a->glslType + " " + name + ";\n";
        }
    // Restarts line counting so that compiler messages refer to the user's text and not to the
    // prelude's lines.
    out += "#line 1\n" + own.body;
    return out;
}

namespace {

struct ShaderWriterContext {
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLContext context = EGL_NO_CONTEXT;
    bool ready = false;
};

// Creates the context on the first call and just makes it current on later ones. After a failed
// setup ready stays false, so the next call tries again. The environment variable is set ahead of
// EGL initialisation, and a value already present is kept.
bool ShaderWriter_MakeCurrent(std::string* reason) {
    static ShaderWriterContext c;
    // Built files must not depend on the machine's GPU: Mesa's software
    // rasteriser compiles every shader.
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
    if (c.ready) return eglMakeCurrent(c.display, EGL_NO_SURFACE, EGL_NO_SURFACE, c.context);
    // The extension form: the core one needs a display to learn the version.
    if (epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_EXT_platform_base"))
        c.display = eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (c.display == EGL_NO_DISPLAY || !eglInitialize(c.display, nullptr, nullptr)) {
        *reason = "no EGL display without a surface";
        return false;
    }
    // EGL's default API is OpenGL ES, so desktop OpenGL must be bound before the context is
    // created.
    eglBindAPI(EGL_OPENGL_API);
    // Nothing is drawn: any configuration, or none where that is allowed.
    const EGLint configAttribs[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_SURFACE_TYPE, 0, EGL_NONE};
    EGLConfig config = EGL_NO_CONFIG_KHR;
    EGLint found = 0;
    // eglChooseConfig can succeed with zero matches, hence the test of found. Either way the
    // missing configuration is an error only if the display cannot create contexts without one.
    if ((!eglChooseConfig(c.display, configAttribs, &config, 1, &found) || found < 1) &&
        !epoxy_has_egl_extension(c.display, "EGL_KHR_no_config_context")) {
        *reason = "no EGL configuration for OpenGL";
        return false;
    }
    if (found < 1) config = EGL_NO_CONFIG_KHR;
    const EGLint contextAttribs[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 3,
                                     EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
    c.context = eglCreateContext(c.display, config, EGL_NO_CONTEXT, contextAttribs);
    if (c.context == EGL_NO_CONTEXT || !eglMakeCurrent(c.display, EGL_NO_SURFACE, EGL_NO_SURFACE, c.context)) {
        *reason = "no OpenGL 3.3 context";
        return false;
    }
    c.ready = true;
    return true;
}

// Returns 0 on failure, with the error filled and the shader object already deleted; on success
// the caller owns the shader.
GLuint ShaderWriter_Compile(GLenum type, const std::string& text, std::string* error) {
    GLuint shader = glCreateShader(type);
    const char* source = text.c_str();
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok) return shader;
    GLint length = 0;
    glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
    // The reported length includes the NUL and may be 0, so at least one byte is kept. The resize
    // below then cuts the string at its first NUL.
    std::string log(size_t(length > 0 ? length : 1), '\0');
    glGetShaderInfoLog(shader, GLsizei(log.size()), nullptr, log.data());
    log.resize(std::strlen(log.c_str()));
    *error = log.empty() ? "compilation failed" : log;
    glDeleteShader(shader);
    return 0;
}

struct ShaderWriterType {
    GLenum type;
    uint32_t cls, columns, rows;
};
// Scalars get class 0, vectors 1 and square matrices 5. For a type outside the table it returns
// false, and the caller leaves that uniform out of the blob.
bool ShaderWriter_TypeInfo(GLenum type, ShaderWriterType* out) {
    static const ShaderWriterType kTypes[] = {
        {GL_FLOAT, 0, 1, 1},      {GL_FLOAT_VEC2, 1, 2, 1}, {GL_FLOAT_VEC3, 1, 3, 1}, {GL_FLOAT_VEC4, 1, 4, 1},
        {GL_INT, 0, 1, 1},        {GL_INT_VEC2, 1, 2, 1},   {GL_INT_VEC3, 1, 3, 1},   {GL_INT_VEC4, 1, 4, 1},
        {GL_UNSIGNED_INT, 0, 1, 1}, {GL_BOOL, 0, 1, 1},     {GL_FLOAT_MAT2, 5, 2, 2}, {GL_FLOAT_MAT3, 5, 3, 3},
        {GL_FLOAT_MAT4, 5, 4, 4},
    };
    for (const ShaderWriterType& t : kTypes)
        if (t.type == type) {
            *out = t;
            return true;
        }
    return false;
}

// Whatever context was current before (a runner's device in a test) is
// current again afterwards.
struct ShaderWriterRestore {
    EGLDisplay display = eglGetCurrentDisplay();
    EGLContext context = eglGetCurrentContext();
    EGLSurface draw = eglGetCurrentSurface(EGL_DRAW), read = eglGetCurrentSurface(EGL_READ);
    ~ShaderWriterRestore() {
        if (context != EGL_NO_CONTEXT) eglMakeCurrent(display, draw, read, context);
    }
};

bool ShaderWriter_CompileCurrent(const ShaderSource& source, ShaderEntry* out);

} // namespace

bool CompileShader(const ShaderSource& source, ShaderEntry* out, std::string* reason) {
    *out = ShaderEntry{};
    out->name = source.name;
    out->attributes = source.attributes;
    // Must be constructed before the builder's context is made current, as it records the current
    // one in its member initialisers. Its destructor runs on both return paths.
    ShaderWriterRestore restore;
    if (!ShaderWriter_MakeCurrent(reason)) return false;
    return ShaderWriter_CompileCurrent(source, out);
}

namespace {

// Returns true even when a stage fails, with the error stored in the entry. The first failure ends
// the work: if the vertex stage does not compile, the fragment stage is not tried and both blobs
// stay empty.
bool ShaderWriter_CompileCurrent(const ShaderSource& source, ShaderEntry* out) {
    const std::string vertexText = ShaderSource_Stage(source, true);
    const std::string pixelText = ShaderSource_Stage(source, false);
    std::string error;
    GLuint vs = ShaderWriter_Compile(GL_VERTEX_SHADER, vertexText, &error);
    if (!vs) {
        out->vertexError = error;
        return true;
    }
    GLuint fs = ShaderWriter_Compile(GL_FRAGMENT_SHADER, pixelText, &error);
    if (!fs) {
        glDeleteShader(vs);
        out->pixelError = error;
        return true;
    }
    GLuint program = glCreateProgram();
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    glLinkProgram(program);
    // Attached shaders are merely marked for deletion here; GL frees them along with the program.
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint linked = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (!linked) {
        char log[2048] = {};
        glGetProgramInfoLog(program, sizeof log, nullptr, log);
        // A link error concerns both stages but is stored as the fragment stage's error, leaving
        // the vertex stage empty.
        out->pixelError = log[0] ? log : "link failed";
        glDeleteProgram(program);
        return true;
    }
    ShaderBlobSpec stages[2];
    stages[0].code = vertexText;
    stages[1].code = pixelText;
    // Blocks: VSCBn and PSCBn, in the order GL lists them.
    std::map<GLint, std::pair<int, uint32_t>> blocks; // GL block index -> stage, index in its list
    GLint blockCount = 0;
    glGetProgramiv(program, GL_ACTIVE_UNIFORM_BLOCKS, &blockCount);
    for (GLint b = 0; b < blockCount; ++b) {
        char name[64] = {};
        glGetActiveUniformBlockName(program, GLuint(b), sizeof name, nullptr, name);
        GLint size = 0;
        glGetActiveUniformBlockiv(program, GLuint(b), GL_UNIFORM_BLOCK_DATA_SIZE, &size);
        // The name's prefix tells the stage and the number after it is the register. A block with
        // another prefix is skipped, and its members drop out later because the map has no entry
        // for it.
        const int stage = std::strncmp(name, "VSCB", 4) == 0 ? 0 : std::strncmp(name, "PSCB", 4) == 0 ? 1 : -1;
        if (stage < 0) continue;
        // The index is read before the push, so it is the position the new buffer will have.
        // Uniforms refer to their buffer by this position and not by register.
        blocks[b] = {stage, uint32_t(stages[stage].buffers.size())};
        stages[stage].buffers.push_back({name, uint32_t(std::atoi(name + 4)), uint32_t(size)});
    }
    const ShaderStageText fragmentText = ShaderWriter_Split(source.fragment);
    const ShaderStageText vertexOwn = ShaderWriter_Split(source.vertex);
    GLint uniformCount = 0;
    glGetProgramiv(program, GL_ACTIVE_UNIFORMS, &uniformCount);
    for (GLint i = 0; i < uniformCount; ++i) {
        char name[256] = {};
        GLint elements = 0;
        GLenum type = 0;
        glGetActiveUniform(program, GLuint(i), sizeof name, nullptr, &elements, &type, name);
        const GLuint index = GLuint(i);
        GLint block = -1, offset = 0, arrayStride = 0, matrixStride = 0;
        glGetActiveUniformsiv(program, 1, &index, GL_UNIFORM_BLOCK_INDEX, &block);
        glGetActiveUniformsiv(program, 1, &index, GL_UNIFORM_OFFSET, &offset);
        glGetActiveUniformsiv(program, 1, &index, GL_UNIFORM_ARRAY_STRIDE, &arrayStride);
        glGetActiveUniformsiv(program, 1, &index, GL_UNIFORM_MATRIX_STRIDE, &matrixStride);
        std::string text = name;
        // GL reports an array under its first element, such as "qv_Matrices_ps[0]". The brackets
        // have to go first, or the suffix test further down would not see _ps at the end.
        const bool array = text.size() > 3 && text.compare(text.size() - 3, 3, "[0]") == 0;
        if (array) text.resize(text.size() - 3);
        if (block < 0) {
            // A sampler: texN, named back after what the stage declared.
            if (text.rfind("tex", 0) != 0) continue;
            // Reverses the numbering of the prelude. With two fragment samplers, tex2 is fragment
            // entry 1 and tex3 is vertex entry 3 - 1 - 2 = 0.
            const uint32_t reg = uint32_t(std::atoi(text.c_str() + 3));
            if (reg == 0) {
                stages[1].samplers.push_back({"qv_BaseTexture", 0});
            } else if (reg - 1 < fragmentText.samplers.size()) {
                stages[1].samplers.push_back({fragmentText.samplers[reg - 1], reg});
            } else if (reg - 1 - fragmentText.samplers.size() < vertexOwn.samplers.size()) {
                stages[0].samplers.push_back({vertexOwn.samplers[reg - 1 - fragmentText.samplers.size()], reg});
            }
            continue;
        }
        auto found = blocks.find(block);
        ShaderWriterType info{};
        if (found == blocks.end() || !ShaderWriter_TypeInfo(type, &info)) continue;
        // Size of one element without trailing padding: a vec3 takes 12 bytes, and a mat3 with a
        // stride of 16 takes 48.
        const uint32_t base = info.cls == 5 ? uint32_t(matrixStride) * info.columns : info.columns * 4;
        const size_t suffix = sizeof kShaderPixelSuffix - 1;
        if (found->second.first == 1 && text.size() > suffix &&
            text.compare(text.size() - suffix, suffix, kShaderPixelSuffix) == 0)
            text.resize(text.size() - suffix);
        ShaderBlobSpec::Uniform u;
        u.name = text;
        u.buffer = found->second.second;
        u.offset = uint32_t(offset);
        u.elements = array ? uint32_t(elements) : 0;
        // The last element is counted without its padding. Five mat4 at stride 64 give 64 * 4 + 64
        // = 320, while float[4] at stride 16 gives 16 * 3 + 4 = 52.
        u.size = array ? uint32_t(arrayStride) * uint32_t(elements - 1) + base : base;
        u.cls = info.cls;
        u.columns = info.columns;
        u.rows = info.rows;
        stages[found->second.first].uniforms.push_back(u);
    }
    GLint attributeCount = 0;
    glGetProgramiv(program, GL_ACTIVE_ATTRIBUTES, &attributeCount);
    for (GLint i = 0; i < attributeCount; ++i) {
        char name[128] = {};
        GLint size = 0;
        GLenum type = 0;
        glGetActiveAttrib(program, GLuint(i), sizeof name, nullptr, &size, &type, name);
        int index = 0;
        // Reflection lists active attributes, so one the shader declares but does not use is
        // absent from the inputs. inTexCoord1 is stored as TEXCOORD with index 1.
        if (const ShaderAttribute* a = ShaderWriter_Attribute(name, &index))
            stages[0].inputs.push_back({a->semantic, uint32_t(index)});
    }
    glDeleteProgram(program);
    out->vertexBlob = EncodeShaderBlob(stages[0]);
    out->pixelBlob = EncodeShaderBlob(stages[1]);
    return true;
}

} // namespace

} // namespace databuilder
