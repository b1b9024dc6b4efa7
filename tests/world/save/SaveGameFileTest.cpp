/*
 * Checks saving to and loading from named files, where a load is queued with its bytes in a
 * temporary buffer and takes effect when SaveGame_ApplyPendingLoad runs. The fixture sets up one
 * empty running room and camera hooks that write and expect a zero count. Tests change the score
 * between save and load to see when the load acts, and read the captured log and the count of live
 * buffers to see how it ended.
 */
#include "data/file/FileTestSupport.h"

#include "data/buffer/Buffer.h"
#include "data/buffer/BufferTable.h"
#include "world/room/RoomRegistry.h"
#include "world/room/RoomRun.h"
#include "world/run/RunState.h"
#include "world/save/SaveGame.h"
#include "world/save/SaveRoomTable.h"
#include "world/save/SaveStream.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using filetest::CapturedLog;

void NoCamerasWrite(IBuffer* buffer) {
    SaveStreamWriter out(buffer);
    out.S32(0);
}
// Reads from the buffer's own seek position and moves it past the word only when the count is
// zero, so a refused read leaves the position where it was.
bool NoCamerasRead(IBuffer* buffer) {
    SaveStreamReader in(buffer->data, size_t(buffer->size), buffer->alignment, size_t(buffer->seekPosition));
    int32_t n;
    if (!in.ReadS32(&n) || n != 0) return false;
    buffer->seekPosition = int32_t(in.Position());
    return true;
}

class SaveGameFile : public filetest::FileWorld {
protected:
    void SetUp() override {
        FileWorld::SetUp();
        Buffer_InitTable();
        // Static, so the address handed over stays valid after SetUp returns.
        static const SaveCameraHooks kNone{NoCamerasWrite, NoCamerasRead};
        SaveGame_SetCameraHooks(&kNone);
        Run_State() = RunState{};
        // An empty first room, running and current: a save names it.
        Room_Init();
        Room_Add();
        auto* room = new RoomModel();
        SaveRooms_Set(0, room);
        Room_SetCurrent(room);
        Run_State().currentRoomIndex = 0;
    }
    void TearDown() override {
        SaveGame_Reset();
        Room_SetCurrent(nullptr);
        SaveRooms_ReplaceAll({});
        Room_FreeAll();
        SaveGame_SetCameraHooks(nullptr);
        Buffer_FreeAll();
        Run_State() = RunState{};
        FileWorld::TearDown();
    }
};

TEST_F(SaveGameFile, SavedFileIsLoadedAtTheNextStepAndItsBufferReleased) {
    Run_State().score = 321;
    ASSERT_TRUE(SaveGame_SaveFile("slot1.sav"));
    const std::string bytes = ReadFile(save + "/slot1.sav");
    ASSERT_GE(bytes.size(), 4u);
    // The format word is stored low byte first: 0x54 + 0x03 * 256 = 84 + 768 = 852. The explicit
    // length keeps the zero bytes in the string.
    EXPECT_EQ(bytes.substr(0, 4), std::string("\x54\x03\x00\x00", 4)); // 852
    EXPECT_EQ(Buffer_CountLive(), 0);                                  // the save's buffer is gone

    Run_State().score = 0;
    ASSERT_TRUE(SaveGame_LoadFile("slot1.sav"));
    EXPECT_NE(SaveGame_TemporaryBuffer(), -1);
    EXPECT_EQ(Run_State().score, 0);
    // A second file load waits for the first.
    EXPECT_FALSE(SaveGame_LoadFile("slot1.sav"));
    EXPECT_NE(CapturedLog().find("WARNING: Load game being ignored due to load game already queued\n"),
              std::string::npos);
    // The ignored second load left no buffer behind: the one alive belongs to the first.
    EXPECT_EQ(Buffer_CountLive(), 1);
    SaveGame_ApplyPendingLoad();
    EXPECT_EQ(Run_State().score, 321);
    EXPECT_EQ(SaveGame_TemporaryBuffer(), -1);
    EXPECT_EQ(Buffer_CountLive(), 0);
}

TEST_F(SaveGameFile, DamagedFileIsRefusedAndItsBufferStillReleased) {
    // A good format word and one byte of the next word, so the header read stops at byte 4.
    WriteFile(save + "/bad.sav", std::string("\x54\x03\x00\x00\x01", 5));
    Run_State().score = 9;
    ASSERT_TRUE(SaveGame_LoadFile("bad.sav"));
    SaveGame_ApplyPendingLoad();
    EXPECT_EQ(Run_State().score, 9);
    EXPECT_NE(CapturedLog().find("WARNING: Game load failed, the header is cut short (at byte 4)\n"),
              std::string::npos);
    EXPECT_EQ(SaveGame_TemporaryBuffer(), -1);
    EXPECT_EQ(Buffer_CountLive(), 0);
    // Later file loads are accepted again.
    ASSERT_TRUE(SaveGame_SaveFile("good.sav"));
    // This load is accepted but not applied; it is still queued when TearDown calls
    // SaveGame_Reset.
    EXPECT_TRUE(SaveGame_LoadFile("good.sav"));
}

TEST_F(SaveGameFile, SaveNamingARoomTheGameLacksIsRefusedWithTheLoadWarning) {
    Run_State().score = 55;
    ASSERT_TRUE(SaveGame_SaveFile("slot2.sav"));
    std::string bytes = ReadFile(save + "/slot2.sav");
    ASSERT_GE(bytes.size(), 12u);
    // The word at bytes 8 to 11 held 0 and is stored low byte first, so a 1 in its second byte is
    // worth 1 * 256.
    bytes[9] = 1; // the current room word becomes 256
    WriteFile(save + "/slot2.sav", bytes);
    Run_State().score = 3;
    RoomModel* current = Room_Current();
    ASSERT_TRUE(SaveGame_LoadFile("slot2.sav"));
    SaveGame_ApplyPendingLoad();
    EXPECT_NE(
        CapturedLog().find("WARNING: Game load failed, its current room (256) does not exist (at byte 8)\n"),
        std::string::npos)
        << CapturedLog();
    EXPECT_EQ(Run_State().score, 3);
    EXPECT_EQ(Run_State().currentRoomIndex, 0);
    // The same pointer as before the load: the room was neither rebuilt nor swapped.
    EXPECT_EQ(Room_Current(), current);
    EXPECT_EQ(SaveGame_TemporaryBuffer(), -1);
}

TEST_F(SaveGameFile, MissingNamesAndBuffersAreWarnedAbout) {
    struct Case {
        const char* what;
        bool (*call)();
        const char* line;
    };
    // Lambdas without captures convert to plain function pointers, which lets three different
    // calls share one table.
    const Case cases[] = {
        {"no name", [] { return SaveGame_LoadFile(nullptr); },
         "WARNING: Game load failed, null filename passed\n"},
        {"missing file", [] { return SaveGame_LoadFile("nothing.sav"); },
         "WARNING: Game load failed,  not found\n"},
        {"no buffer", [] { return SaveGame_QueueLoad(77); }, "WARNING: No buffer available for 77\n"},
    };
    for (const Case& c : cases) {
        CapturedLog().clear();
        EXPECT_FALSE(c.call()) << c.what;
        // The log was cleared just before the call, so equality also rules out further lines.
        EXPECT_EQ(CapturedLog(), c.line) << c.what;
    }
    EXPECT_EQ(SaveGame_TemporaryBuffer(), -1);
    EXPECT_FALSE(SaveGame_SaveFile(nullptr));
}

} // namespace
