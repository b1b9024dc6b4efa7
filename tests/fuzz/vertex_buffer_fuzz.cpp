// Vertex buffers made from hostile binary buffers and formats. The input
// gives a format (element count, then a type and usage byte per element),
// a buffer type, an offset and a vertex count, then the binary buffer's
// bytes. The vertex buffer is made with both from-buffer built-ins, written
// to with the checked and the release-mode writers, submitted with every
// primitive kind, frozen and copied back into binary buffers; nothing may be
// read or written outside any block.

#include "core/base/Console.h"
#include "core/code/BuiltinRegistry.h"
#include "core/error/RuntimeError.h"
#include "core/gc/GarbageCollector.h"
#include "data/buffer/Buffer.h"
#include "data/buffer/BufferBuiltins.h"
#include "data/buffer/BufferTable.h"
#include "data/buffer/VertexRecords.h"
#include "platform/gpu/NullDevice.h"
#include "render/gpu/Display.h"
#include "render/gpu/GpuCore.h"
#include "render/gpu/VertexBuilder.h"
#include "render/shader/ShaderInstall.h"
#include "render/vertex/VertexBuffers.h"
#include "render/vertex/VertexFormats.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

DummyConsole g_vertexFuzzQuiet;

bool VertexFuzz_Start() {
    g_LogConsole = &g_vertexFuzzQuiet;
    g_DebugConsole = &g_vertexFuzzQuiet;
    GR_SetMessageSink([](const char*) {});
    // The error each refused call raises is a collected struct: they are
    // swept after every input, inline, or each input would look like a leak
    // to the fuzzer and cost it a leak scan.
    GC_SetEnabled(true);
    GC_SetThreadEnabled(false);
    GR_SetDeviceFactory([] { return std::make_unique<gpu::NullDevice>(nullptr, 64, 64); });
    Shader_InstallBatchHooks();
    VertexFormat_RegisterFunctions();
    VertexBuffer_RegisterFunctions();
    return GR_D3D_Init(64, 64, 0) && GR_Device();
}

// A built-in's number by name, looked up once per name: an input makes
// dozens of calls, and the lookup compares names one by one.
int VertexFuzz_Number(const char* name) {
    static std::unordered_map<std::string, int> numbers;
    const auto found = numbers.find(name);
    if (found != numbers.end()) return found->second;
    int number = -1;
    if (!Code_Function_Find(name, &number)) number = -1;
    numbers.emplace(name, number);
    return number;
}

// Calls a built-in by name; errors are the expected outcome of bad input.
double VertexFuzz_Call(const char* name, std::vector<double> reals) {
    const int number = VertexFuzz_Number(name);
    if (number < 0) return -1;
    std::vector<RValue> args(reals.size());
    for (size_t i = 0; i < reals.size(); ++i) RValue_MakeReal(&args[i], reals[i]);
    RValue result;
    RValue_MakeUndefined(&result);
    try {
        Builtin_Get(number)->function(&result, nullptr, nullptr, int(args.size()), args.data());
    } catch (const KXQVLException&) {
        return -1;
    }
    const double value = result.Kind() == RValueKind::Real ? result.real : -1;
    result.Clear();
    return value;
}

void VertexFuzz_Write(int buffer, int format, int vertices) {
    VertexFuzz_Call("vertex_begin", {double(buffer), double(format)});
    for (int v = 0; v < vertices; ++v) {
        VertexFuzz_Call("vertex_position", {double(buffer), 1, 2});
        VertexFuzz_Call("vertex_position_3d", {double(buffer), 1, 2, 3});
        VertexFuzz_Call("vertex_colour", {double(buffer), 255, 0.5});
        VertexFuzz_Call("vertex_texcoord", {double(buffer), 0.5, 0.5});
        VertexFuzz_Call("vertex_normal", {double(buffer), 0, 0, 1});
        VertexFuzz_Call("vertex_float4", {double(buffer), 1, 2, 3, 4});
        VertexFuzz_Call("vertex_ubyte4", {double(buffer), 1, 2, 3, 4});
    }
    VertexFuzz_Call("vertex_end", {double(buffer)});
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool started = VertexFuzz_Start();
    if (!started || size < 8) return 0;
    size_t at = 0;
    const int elements = data[at++] % 40;
    if (size < 8 + size_t(elements) * 2) return 0;
    VertexFuzz_Call("vertex_format_begin", {});
    for (int e = 0; e < elements; ++e) {
        VertexFuzz_Call("vertex_format_add_custom", {double(data[at] % 8), double(data[at + 1] % 16)});
        at += 2;
    }
    const int format = int(VertexFuzz_Call("vertex_format_end", {}));
    const int type = data[at++] % 4;
    uint16_t offset = 0, count = 0;
    std::memcpy(&offset, data + at, 2);
    std::memcpy(&count, data + at + 2, 2);
    at += 4;
    const uint8_t kinds = data[at++];
    const int source = Buffer_Create(int(size - at), type, 1);
    if (IBuffer* b = Buffer_Get(source)) {
        if (b->data && size > at) std::memcpy(b->data, data + at, size - at);
        b->usedSize = int32_t(size - at);
    }
    const int whole = int(VertexFuzz_Call("vertex_create_buffer_from_buffer", {double(source), double(format)}));
    const int part = int(VertexFuzz_Call("vertex_create_buffer_from_buffer_ext",
                                         {double(source), double(format), double(offset), double(count)}));
    for (int kind = 1; kind <= 6; ++kind)
        if (kinds & (1 << kind)) {
            VertexFuzz_Call("vertex_submit", {double(whole), double(kind), -1});
            VertexFuzz_Call("vertex_submit", {double(part), double(kind), -1});
        }
    VertexBuilder_Submit();
    // Back into binary buffers, as buffer code reads them.
    RValue args[3], result;
    RValue_MakeReal(&args[0], whole);
    RValue_MakeReal(&args[1], 1);
    RValue_MakeReal(&args[2], 1);
    RValue_MakeUndefined(&result);
    try {
        buffer_create_from_vertex_buffer(&result, nullptr, nullptr, 3, args);
    } catch (const KXQVLException&) {
    }
    result.Clear();
    // Rewritten with both writer sets, then frozen and drawn.
    VertexFuzz_Write(whole, format, 3);
    VertexBuffer_SelectWriters(false);
    VertexFuzz_Write(part, format, 3);
    VertexFuzz_Call("vertex_submit", {double(part), double(1 + kinds % 6), -1});
    VertexBuffer_SelectWriters(true);
    VertexFuzz_Call("vertex_freeze", {double(whole)});
    VertexFuzz_Call("vertex_submit", {double(whole), double(1 + kinds % 5), -1});
    VertexBuilder_Submit();
    VertexBuilder_EndFrame();
    VertexBuffer_ReleaseAllGPU();
    VertexRecords_Reset();
    Buffer_FreeAll();
    static_cast<gpu::NullDevice*>(GR_Device())->ClearCalls();
    GC_CollectAll();
    return 0;
}
