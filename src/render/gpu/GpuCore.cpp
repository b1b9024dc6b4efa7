/*
 * Holds the current GPU device and turns failed device calls into one readable message.
 * GR_MakeDevice asks the stored factory for a device and raises the generation when it gets one,
 * so the factory has to be set first. A reported device loss silences Graphics_ReportHResult until
 * GR_MakeDevice runs again.
 */
#include "render/gpu/GpuCore.h"

#include "core/base/Console.h"
#include "core/base/Support.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

std::unique_ptr<gpu::Device> s_gpuCoreDevice;
GR_DeviceFactory s_gpuCoreFactory;
uint64_t s_gpuCoreGeneration = 0;
bool s_gpuCoreLostReported = false;
void (*s_gpuCoreMessageSink)(const char*) = nullptr;
bool s_gpuCoreInterpolation = false;
int s_gpuCoreMaxTexture = 2048;
std::string s_gpuCoreFailure;

} // namespace

gpu::Device* GR_Device() {
    return s_gpuCoreDevice.get();
}

uint64_t GR_DeviceGeneration() {
    return s_gpuCoreGeneration;
}

void GR_SetDeviceFactory(GR_DeviceFactory factory) {
    s_gpuCoreFactory = std::move(factory);
}

void GR_SetDeviceFailure(const char* text) {
    s_gpuCoreFailure = text ? text : "";
}

const char* GR_DeviceFailure() {
    return s_gpuCoreFailure.c_str();
}

bool GR_MakeDevice() {
    // The old device is destroyed before the factory runs, so the two never exist side by side; if
    // the factory then fails, GR_Device() is null and the generation keeps its value. The failure
    // text is cleared here too, before the factory call, so that a reason the factory sets is
    // still readable afterwards.
    s_gpuCoreDevice.reset();
    s_gpuCoreFailure.clear();
    s_gpuCoreLostReported = false;
    if (!s_gpuCoreFactory) return false;
    s_gpuCoreDevice = s_gpuCoreFactory();
    if (!s_gpuCoreDevice) return false;
    s_gpuCoreGeneration++;
    return true;
}

void GR_DropDevice() {
    s_gpuCoreDevice.reset();
}

bool GR_DeviceLostReported() {
    return s_gpuCoreLostReported;
}

void GR_SetMessageSink(void (*sink)(const char* text)) {
    s_gpuCoreMessageSink = sink;
}

void Graphics_ReportHResult(int32_t code, const char* call, const char* path, int line) {
    // An HRESULT signals failure by its sign bit, so zero and positive codes return here.
    if (code >= 0 || s_gpuCoreLostReported) return;
    const char* file = path ? path : "";
    const char* slash = std::strrchr(file, '/');
    const char* backslash = std::strrchr(file, '\\');
    const char* tail = slash > backslash ? slash : backslash;
    if (tail) file = tail;
    char text[1024];
    std::snprintf(text, sizeof text, "Win32 function failed: HRESULT: 0x%x\n\nCall: %s at line %d in file %s",
                  unsigned(code), call ? call : "", line, file);
    if (code == gpu::kDeviceRemoved) {
        s_gpuCoreLostReported = true;
        // With no device to ask, the code itself stands in as the reason; it then equals
        // kDeviceRemoved, and the loss is only logged.
        const int32_t reason = s_gpuCoreDevice ? s_gpuCoreDevice->RemovedReason() : code;
        size_t used = std::strlen(text);
        // Written over the terminator of the first text and limited to the space left, so a long
        // path cuts the message short instead of running past the buffer.
        std::snprintf(text + used, sizeof text - used, "\nDevice lost - reason: 0x%x\n", unsigned(reason));
        // Removed for no cause of its own: only logged. Any other cause (a
        // hung or reset device, a driver fault) is shown.
        if (reason == gpu::kDeviceRemoved) {
            g_DebugConsole->Output("%s", text);
            return;
        }
    }
    GR_ShowMessage(text);
}

void GR_ShowMessage(const char* text) {
    if (s_gpuCoreMessageSink)
        s_gpuCoreMessageSink(text);
    else
        Support_ShowMessage(text);
}

bool GR_DefaultInterpolation() {
    return s_gpuCoreInterpolation;
}
void GR_SetDefaultInterpolation(bool on) {
    s_gpuCoreInterpolation = on;
}
int GR_MaxTextureSize() {
    return s_gpuCoreMaxTexture;
}
void GR_SetMaxTextureSize(int size) {
    s_gpuCoreMaxTexture = size;
}
