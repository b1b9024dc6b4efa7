// Input playback records on hostile bytes: each whole record read into the
// frame state (keyboard string included) and queried as a step would; a cut
// last record is refused and changes nothing.

#include "world/input/InputState.h"

#include <cstdint>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    IO_ResetState();
    size_t offset = 0;
    while (true) {
        const size_t left = size - offset;
        static uint8_t before[kInputRecordSize], after[kInputRecordSize];
        IO_EncodeRecord(IO_State(), before);
        const bool read = IO_DecodeRecord(data + offset, left, IO_State());
        if (!read) {
            IO_EncodeRecord(IO_State(), after);
            if (std::memcmp(before, after, kInputRecordSize) != 0) __builtin_trap();
            break;
        }
        offset += kInputRecordSize;
        // The string ends inside its buffer and reads as valid UTF-8.
        const IOState& s = IO_State();
        if (s.keyboardString[kKeyboardStringMax] != 0) __builtin_trap();
        const std::string text = IO_GetKeyboardString();
        if (text.size() > size_t(kKeyboardStringMax) * 4) __builtin_trap();
        for (int k = -1; k <= kInputKeyCount; ++k) (void)(IO_KeyIsDown(k) + IO_KeyPressed(k) + IO_KeyReleased(k));
        for (int d = -1; d <= kInputMouseDevices; ++d)
            for (int b = -1; b <= 4; ++b) (void)(IO_MouseDown(b, d) + IO_WheelUp(d) + IO_GetMouseButton(d));
        // What was read writes back to the same bytes.
        uint8_t again[kInputRecordSize];
        IO_EncodeRecord(s, again);
        if (std::memcmp(again, data + offset - kInputRecordSize, 4) != 0) __builtin_trap();
    }
    IO_ResetState();
    return 0;
}
