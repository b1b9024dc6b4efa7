// Image blocks ("RAW " and PNG) made into textures on the null device: the
// first byte picks whether the PNG may be halved and which mip mode the
// upload asks for; the rest is the block. Any block must become a texture
// or be refused, never read outside itself or allocate past the size limit.

#include "core/base/Console.h"
#include "core/memory/MemoryManager.h"
#include "platform/gpu/NullDevice.h"
#include "render/gpu/Display.h"
#include "render/gpu/GpuCore.h"
#include "render/gpu/Textures.h"

#include <cstdint>
#include <memory>

namespace {

DummyConsole g_rawTextureQuiet;

bool RawTextureFuzz_Start() {
    g_LogConsole = &g_rawTextureQuiet;
    g_DebugConsole = &g_rawTextureQuiet;
    GR_SetMessageSink([](const char*) {});
    GR_SetDeviceFactory([] {
        auto device = std::make_unique<gpu::NullDevice>(nullptr, 64, 64);
        // Keeps the fuzzer's memory small: anything larger is refused.
        device->SetMaxTextureSize(1024);
        return device;
    });
    return GR_D3D_Init(64, 64, 0) && GR_Device();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool started = RawTextureFuzz_Start();
    if (!started || size < 1) return 0;
    TextureInfo info{};
    GR_Texture* texture = GR_Texture_CreateFromImage(data + 1, size - 1, &info, (data[0] & 1) != 0, true);
    if (!texture) return 0;
    GR_Texture_Prepare(texture, true, (data[0] >> 1) % 3);
    if (uint32_t* block = GR_Texture_GrabRegion(texture, -1, -1, 3, 3)) MemoryManager::Free(block);
    GR_Texture_Free(texture);
    static_cast<gpu::NullDevice*>(GR_Device())->ClearCalls();
    return 0;
}
