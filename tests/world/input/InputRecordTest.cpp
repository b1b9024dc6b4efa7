// Recording the frame state of every step and playing it back.

#include "world/input/InputState.h"

#include "core/base/Console.h"
#include "data/file/FileTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <unistd.h>
#include <vector>

namespace {

// The process id in the name keeps test processes that run at the same time from sharing a file.
std::string InputRecordTest_TempFile(const char* name) {
    return (std::filesystem::temp_directory_path() /
            (std::string("inputrec-") + std::to_string(getpid()) + "-" + name))
        .string();
}

// A deterministic stream of messages for step i.
void InputRecordTest_Script(int i) {
    // The release three steps later works out the same key from i - 3: step 7 presses 37 + 3 = 40
    // and step 10 releases 40. The mouse buttons below do the same with a gap of five steps.
    if (i % 7 == 0) IO_StageKeyDown(37 + i % 4, false);
    if (i % 7 == 3) IO_StageKeyUp(37 + (i - 3) % 4);
    if (i % 11 == 0) IO_StageChar('a' + i % 26);
    if (i % 13 == 0) IO_StageMouseDown(1 + i % 3, i, -i);
    if (i % 13 == 5) IO_StageMouseUp(1 + (i - 5) % 3, i, i);
    if (i % 17 == 0) IO_StageWheelDown();
    // Moves in every step, so neighbouring records differ and a playback that is one step off
    // would be noticed.
    IO_StageMouseMove(i * 3, 1000 - i);
}

// Runs the steps once, either recording the scripted input or playing the file back, and returns
// the encoded state of each step. Both kinds of run start from a reset state, so their results can
// be compared directly.
std::vector<std::vector<uint8_t>> InputRecordTest_Run(int steps, bool playback, const std::string& file) {
    IO_ResetState();
    IO_RecordSettings() = InputRecordSettings{!playback, playback, file};
    IO_Init();
    std::vector<std::vector<uint8_t>> states;
    for (int i = 0; i < steps; ++i) {
        // Playback gets no staged messages, so whatever input its states show has come from the
        // file.
        if (!playback) InputRecordTest_Script(i);
        IO_Update();
        std::vector<uint8_t> record(kInputRecordSize);
        IO_EncodeRecord(IO_State(), record.data());
        // Adds the length of the string as scripts see it. The script sends at most 28 characters
        // in 300 steps, so it fits in a byte.
        record.push_back(uint8_t(std::strlen(IO_GetKeyboardString())));
        states.push_back(record);
    }
    IO_Shutdown();
    IO_RecordSettings() = InputRecordSettings{};
    return states;
}

TEST(InputRecord, ThreeHundredStepsPlayBackIdentically) {
    const std::string file = InputRecordTest_TempFile("300.rec");
    const auto recorded = InputRecordTest_Run(300, false, file);
    // The file is nothing but records of 5086 bytes, with no header or trailer.
    EXPECT_EQ(std::filesystem::file_size(file), 300u * 5086u);
    const auto played = InputRecordTest_Run(300, true, file);
    ASSERT_EQ(recorded.size(), played.size());
    for (size_t i = 0; i < recorded.size(); ++i) ASSERT_EQ(recorded[i], played[i]) << "step " << i;
    std::filesystem::remove(file);
}

TEST(InputRecord, FieldsSitAtTheirOffsetsLittleEndian) {
    IOState state;
    // Four different bytes, so a wrong byte order cannot pass unnoticed.
    state.lastChar = 0x01020304;
    state.keyboardString[0] = 'h';
    state.lastKey = 37;
    state.currentKey = 38;
    state.keyDown[65] = 1;
    state.mouseLastButton[1] = 2;
    // Device 9 with button 3 is the last of the 30 slots: 9 * 3 + 3 - 1 = 29, the offset checked
    // below.
    state.mousePressed[InputMouseIndex(9, 3)] = 1;
    state.wheelDown[9] = 1;
    state.windowMouseY = -2;
    uint8_t r[kInputRecordSize];
    IO_EncodeRecord(state, r);
    const uint8_t lastChar[4] = {4, 3, 2, 1};
    EXPECT_EQ(std::memcmp(r, lastChar, 4), 0);
    EXPECT_EQ(r[4], 'h');
    // The string before this field has 1025 units of four bytes: 4 + 4100 = 4104.
    EXPECT_EQ(r[4104], 37);
    EXPECT_EQ(r[4108], 38);
    EXPECT_EQ(r[4112 + 65], 1);
    EXPECT_EQ(r[4880 + 4], 2);
    EXPECT_EQ(r[5020 + 29], 1);
    EXPECT_EQ(r[5060 + 9], 1);
    const uint8_t minusTwo[4] = {0xFE, 0xFF, 0xFF, 0xFF};
    // The last field: four bytes from 5082 end exactly at the record size of 5086.
    EXPECT_EQ(std::memcmp(r + 5082, minusTwo, 4), 0);
}

TEST(InputRecord, AStringWithoutEndIsCutAndAShortRecordAppliesNothing) {
    std::vector<uint8_t> r(kInputRecordSize, 0);
    // Fills all 1025 units, so no terminating zero is left and decoding has to put one in the last
    // place.
    for (int i = 0; i < 1025; ++i) r[4 + 4 * i] = 'x';
    // One unit a surrogate, one past U+10FFFF.
    r[4 + 1] = 0xD8;
    // Units are stored lowest byte first, so unit 0 becomes 0x0000D878 and unit 2 becomes
    // 0x7F000078.
    r[4 + 4 * 2 + 3] = 0x7F;
    IOState state;
    ASSERT_TRUE(IO_DecodeRecord(r.data(), r.size(), state));
    EXPECT_EQ(state.keyboardString[1024], 0u);
    EXPECT_EQ(IO_KeyboardStringLength(), 1024);
    IOState& frame = IO_State();
    // IO_GetKeyboardString() reads the shared frame state, so the decoded record has to be copied
    // there first.
    frame = state;
    const std::string text = IO_GetKeyboardString();
    EXPECT_EQ(text.substr(0, 8), "\xEF\xBF\xBDx\xEF\xBF\xBDx");
    // 1024 units remain after the cut. The two invalid ones turn into three-byte replacement
    // characters and the other 1022 take one byte each.
    EXPECT_EQ(text.size(), 1022u + 2 * 3);
    IOState untouched;
    untouched.lastKey = 9;
    // One byte too few is enough for a refusal, and the preset 9 shows that the target was not
    // partly overwritten.
    EXPECT_FALSE(IO_DecodeRecord(r.data(), r.size() - 1, untouched));
    EXPECT_EQ(untouched.lastKey, 9);
    IO_ResetState();
}

TEST(InputRecord, PlaybackEndsAtACutRecordAndKeepsHeldKeys) {
    const std::string file = InputRecordTest_TempFile("cut.rec");
    IOState held;
    held.keyDown[39] = 1;
    held.keyPressed[39] = 1;
    std::vector<uint8_t> bytes(kInputRecordSize);
    IO_EncodeRecord(held, bytes.data());
    bytes.resize(kInputRecordSize + 100, 0xFF); // a cut second record
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    IO_ResetState();
    IO_RecordSettings() = InputRecordSettings{true, true, file}; // playback wins
    filetest::CapturedLog().clear();
    Console_SetSink(filetest::CaptureConsole, nullptr);
    IO_Init();
    // Both modes were asked for, but recording stays off, so the file being played is not
    // overwritten.
    EXPECT_FALSE(IO_RecordActive());
    IO_Update();
    EXPECT_TRUE(IO_KeyPressed(39));
    // Window input is not taken during playback.
    IO_StageKeyDown(65, false);
    // This step meets the cut record. Its 0xFF bytes are not applied: the held key stays down, its
    // one-step pressed flag ends, and the staged key 65 has no effect.
    IO_Update();
    EXPECT_TRUE(IO_KeyIsDown(39));
    EXPECT_FALSE(IO_KeyPressed(39));
    EXPECT_FALSE(IO_KeyIsDown(65));
    EXPECT_EQ(IO_State().lastKey, 0);
    Console_SetSink(nullptr, nullptr);
    // The cut record is said, naming the file.
    EXPECT_NE(
        filetest::CapturedLog().find("Input playback: \"" + file + "\" ends in a cut record of 100 bytes"),
        std::string::npos)
        << filetest::CapturedLog();
    IO_Shutdown();
    IO_RecordSettings() = InputRecordSettings{};
    IO_ResetState();
    EXPECT_EQ(std::filesystem::file_size(file), kInputRecordSize + 100) << "playback never writes";
    std::filesystem::remove(file);
}

TEST(InputRecord, PlaybackPutsTheMouseWhereTheRecordSaysNotWhereThePointerIs) {
    const std::string file = InputRecordTest_TempFile("mouse.rec");
    std::vector<uint8_t> bytes;
    // Two steps with different positions, one of them negative, so both the advance from record to
    // record and the sign are checked.
    for (const auto& [x, y] : {std::pair{123, -45}, std::pair{7, 400}}) {
        IOState step;
        step.windowMouseX = x;
        step.windowMouseY = y;
        step.mousePressed[InputMouseIndex(0, 1)] = 1;
        uint8_t record[kInputRecordSize];
        IO_EncodeRecord(step, record);
        bytes.insert(bytes.end(), record, record + kInputRecordSize);
    }
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    IO_ResetState();
    IO_RecordSettings() = InputRecordSettings{false, true, file};
    IO_Init();
    IO_StageMouseMove(900, 900); // the live pointer, which playback ignores
    IO_Update();
    EXPECT_EQ(Platform_MouseRawX(0), 123);
    EXPECT_EQ(Platform_MouseRawY(0), -45);
    EXPECT_EQ(Window_GetDeviceMouseX(0), 123);
    EXPECT_TRUE(IO_MousePressed(1, 0));
    IO_Update();
    EXPECT_EQ(Window_GetDeviceMouseX(0), 7);
    EXPECT_EQ(Window_GetDeviceMouseY(0), 400);
    // At the end of the file the last position stays.
    IO_Update();
    // The second record had the button pressed as well, yet a step past the end drops that
    // one-step flag while the position remains.
    EXPECT_EQ(Window_GetDeviceMouseY(0), 400);
    EXPECT_FALSE(IO_MousePressed(1, 0));
    IO_Shutdown();
    IO_RecordSettings() = InputRecordSettings{};
    IO_ResetState();
    std::filesystem::remove(file);
}

TEST(InputRecord, AMissingPlaybackFileGivesNoInput) {
    IO_ResetState();
    // The directory does not exist, so opening the file fails on the path itself.
    IO_RecordSettings() = InputRecordSettings{false, true, "/nonexistent/dir/none.rec"};
    filetest::CapturedLog().clear();
    Console_SetSink(filetest::CaptureConsole, nullptr);
    IO_Init();
    Console_SetSink(nullptr, nullptr);
    // The exact match also rules out any further console line from IO_Init().
    EXPECT_EQ(filetest::CapturedLog(), "Input playback: cannot open \"/nonexistent/dir/none.rec\"\n");
    // A failed open does not fall back to live input: the staged key must still be ignored.
    IO_StageKeyDown(65, false);
    IO_Update();
    EXPECT_FALSE(IO_KeyIsDown(65));
    IO_Shutdown();
    IO_RecordSettings() = InputRecordSettings{};
    IO_ResetState();
}

} // namespace
