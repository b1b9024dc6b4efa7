// The input recording file: one fixed record per step, written and read
// field by field in little-endian order so the file is the same on every
// machine.

#include "world/input/InputState.h"

#include "core/base/Console.h"

#include <cstring>

namespace {

InputRecordSettings s_recordSettings;
std::FILE* s_recordFile = nullptr;
bool s_playbackEnded = false;

struct InputRecord_Writer {
    uint8_t* p;
    void I32(int32_t v) {
        const uint32_t u = uint32_t(v);
        p[0] = uint8_t(u);
        p[1] = uint8_t(u >> 8);
        p[2] = uint8_t(u >> 16);
        p[3] = uint8_t(u >> 24);
        p += 4;
    }
    void U32(uint32_t v) { I32(int32_t(v)); }
    void Bytes(const uint8_t* data, size_t n) {
        std::memcpy(p, data, n);
        p += n;
    }
};

struct InputRecord_Reader {
    const uint8_t* p;
    uint32_t U32() {
        const uint32_t v = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
        p += 4;
        return v;
    }
    int32_t I32() { return int32_t(U32()); }
    void Bytes(uint8_t* data, size_t n) {
        std::memcpy(data, p, n);
        p += n;
    }
};

} // namespace

InputRecordSettings& IO_RecordSettings() {
    return s_recordSettings;
}

bool IO_PlaybackActive() {
    return s_recordSettings.playback;
}

bool IO_RecordActive() {
    return s_recordSettings.record && !s_recordSettings.playback;
}

void IO_EncodeRecord(const IOState& state, uint8_t out[kInputRecordSize]) {
    InputRecord_Writer w{out};
    w.I32(state.lastChar);
    for (uint32_t unit : state.keyboardString) w.U32(unit);
    w.I32(state.lastKey);
    w.I32(state.currentKey);
    w.Bytes(state.keyDown, sizeof state.keyDown);
    w.Bytes(state.keyReleased, sizeof state.keyReleased);
    w.Bytes(state.keyPressed, sizeof state.keyPressed);
    for (int32_t v : state.mouseLastButton) w.I32(v);
    for (int32_t v : state.mouseButton) w.I32(v);
    w.Bytes(state.mouseDown, sizeof state.mouseDown);
    w.Bytes(state.mouseReleased, sizeof state.mouseReleased);
    w.Bytes(state.mousePressed, sizeof state.mousePressed);
    w.Bytes(state.wheelUp, sizeof state.wheelUp);
    w.Bytes(state.wheelDown, sizeof state.wheelDown);
    w.I32(state.screenCursor[0]);
    w.I32(state.screenCursor[1]);
    w.I32(state.windowMouseX);
    w.I32(state.windowMouseY);
}

bool IO_DecodeRecord(const uint8_t* data, size_t size, IOState& state) {
    if (!data || size < kInputRecordSize) return false;
    InputRecord_Reader r{data};
    state.lastChar = r.I32();
    for (uint32_t& unit : state.keyboardString) unit = r.U32();
    // The string must end inside its buffer, whatever the file says.
    state.keyboardString[kKeyboardStringMax] = 0;
    int length = 0;
    while (length < kKeyboardStringMax && state.keyboardString[length] != 0) ++length;
    IO_KeyboardStringLength() = length;
    state.lastKey = r.I32();
    state.currentKey = r.I32();
    r.Bytes(state.keyDown, sizeof state.keyDown);
    r.Bytes(state.keyReleased, sizeof state.keyReleased);
    r.Bytes(state.keyPressed, sizeof state.keyPressed);
    for (int32_t& v : state.mouseLastButton) v = r.I32();
    for (int32_t& v : state.mouseButton) v = r.I32();
    r.Bytes(state.mouseDown, sizeof state.mouseDown);
    r.Bytes(state.mouseReleased, sizeof state.mouseReleased);
    r.Bytes(state.mousePressed, sizeof state.mousePressed);
    r.Bytes(state.wheelUp, sizeof state.wheelUp);
    r.Bytes(state.wheelDown, sizeof state.wheelDown);
    state.screenCursor[0] = r.I32();
    state.screenCursor[1] = r.I32();
    state.windowMouseX = r.I32();
    state.windowMouseY = r.I32();
    // The raw position is not recorded, yet every mouse query reads it: the
    // recorded window position stands for it, or a replayed click would land
    // wherever the live pointer happens to be.
    state.rawX[0] = state.windowMouseX;
    state.rawY[0] = state.windowMouseY;
    return true;
}

void IO_OpenRecordFile() {
    InputRecordSettings& settings = s_recordSettings;
    s_playbackEnded = false;
    if (!settings.record && !settings.playback) return;
    if (settings.fileName.empty()) return;
    if (settings.playback) settings.record = false;
    IO_CloseRecordFile();
    s_recordFile = std::fopen(settings.fileName.c_str(), settings.playback ? "rb" : "w+b");
    if (!s_recordFile) {
        // A run that was asked to play or record must not go on silently without.
        g_LogConsole->Output("Input %s: cannot open \"%s\"\n", settings.playback ? "playback" : "recording",
                             settings.fileName.c_str());
        return;
    }
    std::setvbuf(s_recordFile, nullptr, _IONBF, 0);
}

void IO_CloseRecordFile() {
    if (s_recordFile) std::fclose(s_recordFile);
    s_recordFile = nullptr;
}

void IO_WriteRecordFrame() {
    if (!s_recordFile) return;
    uint8_t record[kInputRecordSize];
    IO_EncodeRecord(IO_State(), record);
    std::fwrite(record, 1, sizeof record, s_recordFile);
    std::fflush(s_recordFile);
}

bool IO_ReadPlaybackFrame() {
    if (!s_recordFile || s_playbackEnded) return false;
    uint8_t record[kInputRecordSize];
    const size_t got = std::fread(record, 1, sizeof record, s_recordFile);
    if (got < sizeof record) {
        // A cut last record is not applied; playback ends here. A file that
        // is no input record at all (shorter than one) ends the same way,
        // so it is said.
        if (got > 0)
            g_LogConsole->Output(
                "Input playback: \"%s\" ends in a cut record of %zu bytes (a record is %zu); "
                "playback stops\n",
                s_recordSettings.fileName.c_str(), got, sizeof record);
        s_playbackEnded = true;
        return false;
    }
    return IO_DecodeRecord(record, got, IO_State());
}
