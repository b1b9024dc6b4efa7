// The clipboard built-ins' text: the window system's clipboard while a
// window is open (UTF-8 both ways), else a clipboard kept in the process so
// a headless run still reads back what it wrote. Also the window's and the
// renderer's pointers that scripts may hand to extensions.
#include "data/misc/MiscServices.h"

#include "platform/WindowSystem.h"

#include <string>

namespace {

struct ClipboardState {
    std::string local;
    std::string read; // the last text handed out
    void* device = nullptr;
};

ClipboardState& Clipboard_State() {
    static ClipboardState state;
    return state;
}

bool Clipboard_SystemReady() {
    return platform::WindowSystem_Get().IsOpen();
}

} // namespace

bool Clipboard_HasText() {
    if (Clipboard_SystemReady()) return platform::WindowSystem_Get().HasClipboardText();
    return !Clipboard_State().local.empty();
}

void Clipboard_SetText(const char* text) {
    ClipboardState& s = Clipboard_State();
    s.local = text ? text : "";
    if (Clipboard_SystemReady()) platform::WindowSystem_Get().SetClipboardText(s.local.c_str());
}

const char* Clipboard_GetText() {
    ClipboardState& s = Clipboard_State();
    s.read = Clipboard_SystemReady() ? platform::WindowSystem_Get().ClipboardText() : s.local;
    return s.read.c_str();
}

void* Window_HandlePointer() {
    return platform::WindowSystem_NativeHandle();
}

void* Window_DevicePointer() {
    return Clipboard_State().device;
}

void Window_SetDevicePointer(void* device) {
    Clipboard_State().device = device;
}
