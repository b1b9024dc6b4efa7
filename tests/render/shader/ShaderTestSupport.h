/*
 * Takes a test from shader descriptions to built-in calls over the renderer's global tables. Blob
 * encodes one stage, LoadShaders wraps entries into a data file, and LoadImage installs its bytes
 * and loads the shaders from them. Call looks a built-in up in the function table that SetUp
 * filled and runs it, with Value holding arguments and result; ErrorOf does so where an error is
 * expected. Because the tables, header and lights are global, SetUp clears or saves them and
 * TearDown puts them back, so a derived fixture that overrides either must call the base version.
 */
#pragma once
// Fixture of the shader, vertex-buffer and GPU-state tests: the renderer on
// a null device, the shader and vertex tables empty, the three built-in
// groups registered (layer mode), and helpers to call built-ins by name,
// catch their errors and build SHDR chunks.

#include "render/gpu/GpuTestSupport.h"

#include "DataFileBuilder.h"
#include "ShaderWriter.h"
#include "assets/builtins/ResourceValues.h"
#include "assets/datafile/DataImage.h"
#include "assets/header/GameHeader.h"
#include "core/code/BuiltinRegistry.h"
#include "core/error/RuntimeError.h"
#include "core/object/Array.h"
#include "core/support/ErrorTestSupport.h"
#include "core/value/ValueConversion.h"
#include "data/buffer/VertexRecords.h"
#include "render/builtins/GpuBuiltins.h"
#include "render/shader/LightTable.h"
#include "render/shader/ShaderInstall.h"
#include "render/shader/ShaderPrograms.h"
#include "render/shader/Shaders.h"
#include "render/vertex/VertexBuffers.h"
#include "render/vertex/VertexFormats.h"

#include <cstring>
#include <string>
#include <vector>

namespace shadertest {

// An argument or result value released when it goes.
struct Value {
    RValue v;
    Value() { RValue_MakeUndefined(&v); }
    Value(double x) { RValue_MakeReal(&v, x); }
    Value(int x) { RValue_MakeReal(&v, x); }
    Value(const char* text) {
        RValue_MakeUndefined(&v);
        RValue_SetString(&v, text);
    }
    static Value Array(const std::vector<double>& values) {
        Value out;
        Resource_ReturnRealArray(&out.v, values);
        return out;
    }
    // Argument lists are copied into vectors, and each copy is cleared by its own destructor, so a
    // copy is made through Assign on a value first made undefined.
    Value(const Value& other) {
        RValue_MakeUndefined(&v);
        v.Assign(&other.v);
    }
    Value& operator=(const Value&) = delete;
    ~Value() { v.Clear(); }
    // The odd number marks a result that is not a real, so it cannot pass for the -1 or 0 that
    // tests expect.
    double Real() const { return v.Kind() == RValueKind::Real ? v.real : -12345.0; }
    std::vector<double> Reals() const {
        std::vector<double> out;
        if (v.Kind() != RValueKind::Array || !v.array) return out;
        for (int i = 0; i < v.array->Length(); ++i) out.push_back(RValue_ToReal(v.array->ElementAt(i)));
        return out;
    }
};

// One stage blob with a constant buffer at register 0 holding the uniforms.
inline std::vector<uint8_t> Blob(std::vector<databuilder::ShaderBlobSpec::Uniform> uniforms, uint32_t bufferSize,
                                 std::vector<databuilder::ShaderBlobSpec::Sampler> samplers = {},
                                 std::vector<databuilder::ShaderBlobSpec::Input> inputs = {},
                                 const std::string& code = "void main() {}\n") {
    databuilder::ShaderBlobSpec spec;
    // A size of 0 means no buffer at all; uniforms that name buffer 0 need a size above 0.
    if (bufferSize) spec.buffers.push_back({"VSCB0", 0, bufferSize});
    spec.uniforms = std::move(uniforms);
    spec.samplers = std::move(samplers);
    spec.inputs = std::move(inputs);
    spec.code = code;
    return databuilder::EncodeShaderBlob(spec);
}

class ShaderFixture : public GpuNullTest {
protected:
    void SetUp() override {
        GpuNullTest::SetUp();
        // A fatal assertion leaves just the function it is in, so a failed base setup has to be
        // noticed here before the renderer is used.
        if (HasFatalFailure()) return;
        Shader_FreeAll();
        VertexRecords_Reset();
        VertexFormat_FreeAll();
        Lights_Reset();
        Shader_InstallBatchHooks();
        Code_Function_Free();
        // Saved before newMode is changed, so that TearDown can restore the header.
        savedHeader = Game_Header();
        Game_Header().newMode = true;
        Shader_RegisterFunctions();
        VertexFormat_RegisterFunctions();
        VertexBuffer_RegisterFunctions();
        GPU_RegisterFunctions();
        Error_Suppressed = false;
        Error_Pending = false;
    }
    void TearDown() override {
        Shader_FreeAll();
        VertexBuffer_ReleaseAllGPU();
        VertexRecords_Reset();
        VertexFormat_FreeAll();
        VertexBuilder_SetProgramHook(nullptr);
        VertexBuilder_SetFormatLookup(nullptr);
        Code_Function_Free();
        // Later tests of the program start from the same GPU state.
        RenderStates().SetDefaults();
        Lights_Reset();
        GR_ResetLights();
        Game_Header() = savedHeader;
        image.clear();
        DataFile_SetImage(nullptr, 0);
        // The base goes last because the steps above still release GPU objects.
        GpuNullTest::TearDown();
    }

    Value Call(const char* name, std::vector<Value> args) {
        int number = -1;
        Value result;
        if (!Code_Function_Find(name, &number)) {
            ADD_FAILURE() << name << " is not registered";
            return result;
        }
        std::vector<RValue> raw;
        for (Value& a : args) raw.push_back(a.v);
        BuiltinFunction* entry = Builtin_Get(number);
        // Built-ins report errors by throwing, and ErrorOf lets the test go on afterwards, so
        // Builtin_Current is put back on both ways out.
        BuiltinFunction* saved = Builtin_Current;
        Builtin_Current = entry;
        try {
            entry->function(&result.v, nullptr, nullptr, int(raw.size()), raw.data());
        } catch (...) {
            Builtin_Current = saved;
            throw;
        }
        Builtin_Current = saved;
        return result;
    }
    double Real(const char* name, std::vector<Value> args) { return Call(name, std::move(args)).Real(); }
    // The error message a call raises; "" (and a failure) when none.
    std::string ErrorOf(const char* name, std::vector<Value> args) {
        try {
            Call(name, std::move(args));
        } catch (const KXQVLException& e) {
            lastLong = errtest::TextOf(errtest::Member(e, "longMessage"));
            return e.Message();
        }
        // A call that raises nothing is a failure but does not end the test; lastLong then keeps
        // the text of an earlier error.
        ADD_FAILURE() << name << " raised nothing";
        return "";
    }

    // Loads an SHDR chunk made of these entries as the data file's only chunk.
    void LoadShaders(const std::vector<databuilder::ShaderEntry>& entries) {
        databuilder::DataFileBuilder file;
        databuilder::AddShaders(file, entries);
        LoadImage(file.Build());
    }
    void LoadImage(std::vector<uint8_t> bytes) {
        // The bytes move into the member first, since DataFile_SetImage is handed a pointer to
        // them and the image must outlast this function.
        image = std::move(bytes);
        DataFile_SetImage(image.data(), image.size());
        // FORM, size, then the first chunk: id, size, body.
        uint32_t size = 0;
        // The chunk size follows FORM, the file size and the chunk id, 4 bytes each, so it is at
        // byte 12 and the body at 16.
        std::memcpy(&size, image.data() + 12, 4);
        Shader_Load(image.data() + 16, size, image.data());
    }

    int Format(std::initializer_list<const char*> adders) {
        Call("vertex_format_begin", {});
        for (const char* a : adders) Call(a, {});
        return int(Real("vertex_format_end", {}));
    }

    GameHeader savedHeader;
    std::vector<uint8_t> image;
    std::string lastLong;
};

} // namespace shadertest
