#pragma once
// The device the renderer draws through, its generation (bumped whenever a
// device is made, so GPU copies made for an older one are rebuilt), and the
// one format in which failed device calls are reported.

#include "platform/gpu/GpuDevice.h"

#include <cstdint>
#include <functional>
#include <memory>

// Null until graphics start-up made a device; drawing does nothing then.
gpu::Device* GR_Device();
uint64_t GR_DeviceGeneration();
// Makes the device the factory returns the current one (the old one is
// released first); false when the factory gives none.
using GR_DeviceFactory = std::function<std::unique_ptr<gpu::Device>()>;
void GR_SetDeviceFactory(GR_DeviceFactory factory);
bool GR_MakeDevice();
void GR_DropDevice();
// Why the factory gave no device, when it can say (one line, "" otherwise).
// A start-up without a device and with a reason ends the start with it.
void GR_SetDeviceFailure(const char* text);
const char* GR_DeviceFailure();

// The failure report: "Win32 function failed: HRESULT: 0x%x\n\nCall: %s at
// line %d in file %s" through the error-dialog hook (a message box, which
// headless runs only log); nothing for success or after a device loss was
// reported, until the next device is made.
void Graphics_ReportHResult(int32_t code, const char* call, const char* path, int line);
#define GR_REPORT(code, call) Graphics_ReportHResult((code), (call), __FILE__, __LINE__)
bool GR_DeviceLostReported();
// Where failure texts go; null restores Support_ShowMessage.
void GR_SetMessageSink(void (*sink)(const char* text));

// Display settings from the game header's flags.
bool GR_DefaultInterpolation();
void GR_SetDefaultInterpolation(bool on);
int GR_MaxTextureSize();
void GR_SetMaxTextureSize(int size);
// A message box through the same sink as the failure reports.
void GR_ShowMessage(const char* text);
