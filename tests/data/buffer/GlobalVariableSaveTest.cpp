/*
 * Checks that global variables and their flags survive a trip through a save buffer, and that
 * counts or records that don't fit are reported. Some tests let the game write the save, others
 * build the bytes by hand to get layouts it would not write. Either way the buffer is then rewound
 * to 0, because writing leaves the position at the end, and is loaded through the fixture's
 * helper. The globals and the flag table are shared state outside the tests, so the fixture resets
 * the flags around each test.
 */
#include "BufferTestSupport.h"

#include "core/support/GlobalsTestSupport.h"

#include "data/buffer/GlobalVariableSave.h"
#include "data/buffer/ValueBufferForm.h"

using namespace globalstest;
using namespace buftest;

namespace {

// Ids start at 100000 and the flag table is indexed from 0, so the flag of 100002 is entry 2.
constexpr int kScore = 100000;
constexpr int kLives = 100001;
constexpr int kTitle = 100002;

class GlobalVariableSave : public GlobalsFixture {
protected:
    void SetUp() override {
        GlobalsFixture::SetUp();
        Variable_Global_InitFlags();
    }
    void TearDown() override {
        Variable_Global_InitFlags();
        GlobalsFixture::TearDown();
    }
    // As the save loader does it: read the whole form, then put it in place.
    static bool Load(IBuffer* buffer, const char** why = nullptr) {
        // A failed read returns before the apply step, so a damaged save leaves the globals and
        // flags as they were.
        SavedGlobals saved;
        if (!Variable_Global_Read(buffer, &saved, why)) return false;
        Variable_Global_Apply(&saved);
        return true;
    }
    KXQVLException RaiseFrom(IBuffer& buffer) {
        try {
            Load(&buffer);
        } catch (const KXQVLException& e) {
            return e;
        }
        // ADD_FAILURE records the failure but does not leave the function, so an exception still
        // has to be returned, here one holding an unset value.
        ADD_FAILURE() << "nothing was raised";
        RValue none;
        RValue_InitUnset(&none);
        return KXQVLException(&none);
    }
};

TEST_F(GlobalVariableSave, GlobalsAndFlagsComeBackFromTheSave) {
    RValue five = objtest::Real(5);
    Variable_SetGlobal(kScore, kVariableNoIndex, &five);
    RValue title = objtest::String("island");
    Variable_SetGlobal(kTitle, kVariableNoIndex, &title);
    title.Free();
    RValue nine = objtest::Real(9);
    Variable_SetGlobal(kLives, 1, &nine); // an array [0, 9]
    Variable_GlobalFlags()[2] = 3;

    Buffer_Standard save(0, buffer_grow, 1);
    Variable_Global_Save(&save);
    // Count, three records, flag count, the flags as s32 each.
    Value count;
    save.Peek(0, buffer_s32, count.p());
    EXPECT_EQ(count.v.i32, 3);
    Value flagCount;
    // The flag count sits just before the flags, so it is found from the end: one s32 for each
    // flag and one for the count itself.
    save.Peek(save.usedSize - 4 * (kGlobalFlagTableSize + 1), buffer_s32, flagCount.p());
    EXPECT_EQ(flagCount.v.i32, kGlobalFlagTableSize);

    // Change everything, then load the save back.
    RValue other = objtest::Real(-1);
    Variable_SetGlobal(kScore, kVariableNoIndex, &other);
    Variable_SetGlobal(kLives, kVariableNoIndex, &other);
    Variable_SetGlobal(kTitle, kVariableNoIndex, &other);
    // This sets the slot's own flags, which are separate from the global flag table and are not
    // restored by a load.
    SlotOf(Global(), kScore)->flags = 1;
    Variable_Global_InitFlags();
    save.Seek(buffer_seek_start, 0);
    ASSERT_TRUE(Load(&save));

    EXPECT_EQ(SlotOf(Global(), kScore)->real, 5.0);
    EXPECT_EQ(SlotOf(Global(), kScore)->flags, 1u); // the slot keeps its flags
    ASSERT_EQ(SlotOf(Global(), kTitle)->Kind(), RValueKind::String);
    EXPECT_STREQ(SlotOf(Global(), kTitle)->str->Text(), "island");
    RValue* lives = SlotOf(Global(), kLives);
    ASSERT_EQ(lives->Kind(), RValueKind::Array);
    ASSERT_EQ(lives->array->length, 2);
    EXPECT_EQ(lives->array->items[1].real, 9.0);
    EXPECT_EQ(Variable_Global_GetFlag(100002), 3);
    // Ending exactly at the used size shows that the reader consumed all that the writer wrote.
    EXPECT_EQ(save.seekPosition, save.usedSize);
}

TEST_F(GlobalVariableSave, UnassignedGlobalsAreSavedUnset) {
    Buffer_Standard save(0, buffer_grow, 1);
    Variable_Global_Save(&save);
    // An unset global takes only its four-byte kind, so three of them add 12 bytes between the two
    // counts.
    EXPECT_EQ(save.usedSize, 4 + 3 * 4 + 4 + 4 * kGlobalFlagTableSize);
    Value kind;
    save.Peek(4, buffer_s32, kind.p());
    EXPECT_EQ(kind.v.i32, 0xFFFFFF);
}

TEST_F(GlobalVariableSave, ADifferentGlobalCountIsReported) {
    Buffer_Standard save(0, buffer_grow, 1);
    // Only the count is written, so the mismatch with the game's three globals must be raised
    // before any record is read.
    IBuffer_WriteInt32(&save, 2);
    save.Seek(buffer_seek_start, 0);
    EXPECT_STREQ(RaiseFrom(save).Message(), "Save game format has changed");
}

TEST_F(GlobalVariableSave, AnotherCountGoesOnWithTheGamesGlobalsWhenTheReportReturns) {
    // The game has three globals; saves of two and of four reals, each
    // followed by two flags.
    struct Case {
        const char* what;
        int saved;
        double third; // global 2 after the load
    };
    // With two saved values, global 2 keeps its -1. With four (10, 11, 12, 13) it gets 12, and 13
    // must still be read past to reach the flags.
    const Case cases[] = {{"fewer", 2, -1}, {"more", 4, 12}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RValue old = objtest::Real(-1);
        for (int id : {kScore, kLives, kTitle})
            Variable_SetGlobal(id, kVariableNoIndex, &old);
        Buffer_Standard save(0, buffer_grow, 1);
        IBuffer_WriteInt32(&save, c.saved);
        for (int k = 0; k < c.saved; ++k) {
            RValue value = objtest::Real(10 + k);
            RValue_WriteToBuffer(&value, &save);
        }
        IBuffer_WriteInt32(&save, 2);
        IBuffer_WriteInt32(&save, 5);
        IBuffer_WriteInt32(&save, 6);
        save.Seek(buffer_seek_start, 0);
        // While suppressed, the report sets Error_Pending instead of throwing, which lets the load
        // run on to its end.
        Error_Suppressed = true;
        Error_Pending = false;
        EXPECT_TRUE(Load(&save));
        const bool reported = Error_Pending;
        Error_Suppressed = false;
        EXPECT_TRUE(reported);
        EXPECT_EQ(SlotOf(Global(), kScore)->real, 10.0);
        EXPECT_EQ(SlotOf(Global(), kLives)->real, 11.0);
        EXPECT_EQ(SlotOf(Global(), kTitle)->real, c.third);
        // The flags were read where they lie, not as values.
        ASSERT_EQ(Variable_GlobalFlags().Length(), 2);
        EXPECT_EQ(Variable_Global_GetFlag(100000), 5);
        EXPECT_EQ(Variable_Global_GetFlag(100001), 6);
        EXPECT_EQ(save.seekPosition, save.usedSize);
    }
}

TEST_F(GlobalVariableSave, DamagedRecordsAndFlagCountsAreReported) {
    Buffer_Standard damagedRecord(0, buffer_grow, 1);
    IBuffer_WriteInt32(&damagedRecord, 3);
    IBuffer_WriteInt32(&damagedRecord, 2);  // an array ...
    IBuffer_WriteInt32(&damagedRecord, -4); // ... of negative length
    damagedRecord.Seek(buffer_seek_start, 0);
    const char* why = nullptr;
    EXPECT_FALSE(Load(&damagedRecord, &why));
    EXPECT_STREQ(why, "a global variable is damaged");

    Buffer_Standard hugeFlags(0, buffer_grow, 1);
    IBuffer_WriteInt32(&hugeFlags, 3);
    // These records are accepted at four bytes each, so the flag count after them is what gets
    // refused.
    for (int i = 0; i < 3; ++i)
        IBuffer_WriteInt32(&hugeFlags, 5);
    IBuffer_WriteInt32(&hugeFlags, 0x7FFFFFFF);
    hugeFlags.Seek(buffer_seek_start, 0);
    EXPECT_FALSE(Load(&hugeFlags, &why));
    EXPECT_STREQ(why, "the global flags are damaged");
    EXPECT_EQ(Variable_GlobalFlags().Length(), kGlobalFlagTableSize);
}

TEST_F(GlobalVariableSave, AnEmptyFlagTableIsSavedAndLoaded) {
    Variable_GlobalFlags().SetLength(0);
    Buffer_Standard save(0, buffer_grow, 1);
    Variable_Global_Save(&save);
    // Refills the table, so a length of 0 afterwards can only have come from the save.
    Variable_Global_InitFlags();
    save.Seek(buffer_seek_start, 0);
    ASSERT_TRUE(Load(&save));
    EXPECT_EQ(Variable_GlobalFlags().Length(), 0);
}

} // namespace
