#include "world/input/InputState.h"

#include "core/services/ShellServices.h"
#include "script/object/Conversions.h"
#include "script/text/UTF8.h"

#include <string>
#include <vector>

namespace {

struct InputValues {
    int currentKey = 0;
    int lastKey = 0;
    int lastChar = 0;
    std::vector<uint32_t> keyboardString;
    std::string keyboardText; // UTF-8 copy handed out
    int mouseButton[kInputMouseDevices] = {};
    int mouseLastButton[kInputMouseDevices] = {};
};

InputValues& Values() {
    static InputValues values;
    return values;
}

bool ValidDevice(int device) {
    return device >= 0 && device < kInputMouseDevices;
}

} // namespace

IOState& IO_State() {
    static IOState state;
    return state;
}

void IO_ClearState() {
    IOState& s = IO_State();
    const bool visible = s.windowVisible;
    const int mx = s.mouseX, my = s.mouseY;
    s = IOState{};
    s.windowVisible = visible;
    s.mouseX = mx;
    s.mouseY = my;
    InputValues& v = Values();
    v.currentKey = v.lastKey = v.lastChar = 0;
    v.keyboardString.clear();
    for (int i = 0; i < kInputMouseDevices; ++i)
        v.mouseButton[i] = v.mouseLastButton[i] = 0;
}

int IO_GetCurrentKey() {
    return Values().currentKey;
}
void IO_SetCurrentKey(int key) {
    if (key >= 0 && key < kInputKeyCount) Values().currentKey = key;
}
int IO_GetLastKey() {
    return Values().lastKey;
}
void IO_SetLastKey(int key) {
    Values().lastKey = key;
}
int IO_GetLastChar() {
    return Values().lastChar;
}
void IO_SetLastChar(int character) {
    Values().lastChar = character & 0xFF;
}

const char* IO_GetKeyboardString() {
    InputValues& v = Values();
    v.keyboardText.clear();
    for (uint32_t c : v.keyboardString) {
        char bytes[4];
        char* end = bytes;
        UTF8_PutChar(&end, c);
        v.keyboardText.append(bytes, end);
    }
    return v.keyboardText.c_str();
}

void IO_SetKeyboardString(const char* text) {
    InputValues& v = Values();
    v.keyboardString.clear();
    if (!text) return;
    const char* p = text;
    while (*p && int(v.keyboardString.size()) < kKeyboardStringMax) {
        int length = 0;
        const uint32_t c = JS_DecodeUtf8(p, &length);
        if (length <= 0) break;
        v.keyboardString.push_back(c);
        p += length;
    }
}

int IO_GetMouseButton(int device) {
    return ValidDevice(device) ? Values().mouseButton[device] : 0;
}
void IO_SetMouseButton(int device, int button) {
    if (ValidDevice(device) && button >= 1 && button <= 3) Values().mouseButton[device] = button;
}
int IO_GetMouseLastButton(int device) {
    return ValidDevice(device) ? Values().mouseLastButton[device] : 0;
}
void IO_SetMouseLastButton(int device, int button) {
    if (ValidDevice(device) && button >= 1 && button <= 3) Values().mouseLastButton[device] = button;
}
int Window_GetDeviceMouseX(int device) {
    return device == 0 ? IO_State().mouseX : 0;
}
int Window_GetDeviceMouseY(int device) {
    return device == 0 ? IO_State().mouseY : 0;
}
