/*
 * Checks that Instance_ReadFromStream restores a saved instance field by field and refuses damaged
 * input. Record builds one complete byte record, and the tests read it whole, cut short, or with a
 * count or id overwritten. The order of the writes in Record is the format itself, so a field
 * added to or moved in the reader has to be changed there as well.
 */
#include "world/support/ByteStreamReader.h"
#include "world/support/WorldFixture.h"

namespace {

class InstanceStreamTest : public WorldFixture {
protected:
    void SetUp() override {
        WorldFixture::SetUp();
        AddSprite(1, 16, 16);
        ObjectProperties props;
        // Differs from the sprite 9 in the record, so a sprite index of 9 after reading can only
        // have come from the stream.
        props.spriteIndex = 1;
        AddObject(5, props);
    }
    // A whole record: object 5 at (12.5, 7), a path record, two variables.
    static ByteStreamWriter Record(uint32_t flags) {
        ByteStreamWriter w;
        w.S32(123456).U32(flags).S32(5).S32(9);
        w.F32(2.5f).F32(0.5f).F32(-1).F32(2).F32(45).F32(0.75f).U32(0x00FF00).S32(-1).F32(-20);
        // The thirteen values are all different, so a read that slips by one field gives a visibly
        // wrong number.
        const float motion[13] = {12.5f, 7, 1, 2, 3, 4, 90, 5, 0.1f, 270, 0.2f, 0, -5};
        for (float f : motion)
            w.F32(f);
        // The four box edges, then a 1 for persistence, which is kept apart from the flags word.
        w.S32(10).S32(25).S32(20).S32(35).S32(1);
        for (int a = 0; a < 12; ++a)
            w.S32(a == 4 ? 30 : -1);
        w.S32(1).S32(3).F32(0.25f).F32(0.2f).F32(4).F32(1).F32(90).S32(2).F32(100).F32(200);
        w.S32(-1).F32(0).F32(5).F32(1);
        w.S32(7);                                 // layer
        w.S32(2).S32(0).F64(42).S32(3).F64(-1.5); // two variables
        return w;
    }
};

TEST_F(InstanceStreamTest, RecordRestoresEveryFieldInOrder) {
    CInstance* i = Make(5);
    // Set on the live instance but absent from the saved flags, while kInstanceFlagInTree is the
    // reverse. Together they show that the reader merges the flags instead of overwriting them.
    i->instanceFlags |= kInstanceFlagOnLayer;
    ByteStreamWriter w = Record(kInstanceFlagVisible | kInstanceFlagInTree);
    ByteStreamReader r(w.Bytes().data(), w.Bytes().size());
    ASSERT_TRUE(Instance_ReadFromStream(i, r, false));
    // Nothing may be left over, or whatever follows this record in a stream would be read from the
    // wrong place.
    EXPECT_EQ(r.Position(), w.Bytes().size());
    EXPECT_EQ(i->id, 123456);
    EXPECT_EQ(i->objectIndex, 5);
    EXPECT_EQ(i->spriteIndex, 9); // stored directly
    EXPECT_EQ(i->imageIndex, 2.5f);
    EXPECT_EQ(i->imageXScale, -1.0f);
    EXPECT_EQ(i->imageAlpha, 0.75f);
    EXPECT_EQ(i->imageBlend, 0x00FF00u);
    EXPECT_EQ(i->depth, -20.0f);
    EXPECT_EQ(i->x, 12.5f);
    EXPECT_EQ(i->gravityDirection, 270.0f);
    EXPECT_EQ(i->vspeed, -5.0f);
    // Stored left, right, top, bottom.
    EXPECT_EQ(i->bboxLeft, 10);
    EXPECT_EQ(i->bboxRight, 25);
    EXPECT_EQ(i->bboxTop, 20);
    EXPECT_EQ(i->bboxBottom, 35);
    EXPECT_TRUE(i->instanceFlags & kInstanceFlagPersistent);
    EXPECT_TRUE(i->instanceFlags & kInstanceFlagOnLayer); // kept from before
    EXPECT_FALSE(i->instanceFlags & kInstanceFlagInTree); // not the saved instance's
    EXPECT_EQ(i->alarms[4], 30);
    // ASSERT stops the test here on null, before the pointer is followed below.
    ASSERT_NE(i->pathTimeline, nullptr);
    EXPECT_EQ(i->pathTimeline->pathIndex, 3);
    EXPECT_EQ(i->pathTimeline->pathEndAction, 2);
    EXPECT_EQ(i->pathTimeline->pathYStart, 200.0f);
    EXPECT_EQ(i->pathTimeline->timelineSpeed, 1.0f);
    EXPECT_EQ(i->layer, 7);
    ASSERT_NE(i->GetSlot(0), nullptr);
    // The ids 0 and 3 leave a gap, so values must be stored by id and not by their order in the
    // stream.
    ASSERT_NE(i->GetSlot(3), nullptr);
    EXPECT_EQ(i->GetSlot(0)->real, 42.0);
    EXPECT_EQ(i->GetSlot(3)->real, -1.5);
}

TEST_F(InstanceStreamTest, EveryTruncationIsRefused) {
    ByteStreamWriter w = Record(0);
    // A step of 3 against four-byte fields puts cuts both between fields (12) and inside them (3,
    // 6, 9). The full length is never tried, as the loop stops below it.
    for (size_t cut = 0; cut < w.Bytes().size(); cut += 3) {
        // A new instance for each cut, so whatever a refused read left behind cannot affect the
        // next one.
        CInstance* i = Make(5);
        ByteStreamReader r(w.Bytes().data(), cut);
        EXPECT_FALSE(Instance_ReadFromStream(i, r, false)) << "cut at " << cut;
    }
}

TEST_F(InstanceStreamTest, NegativeVariableCountOrIdIsRefused) {
    for (int32_t bad : {-1, -100}) {
        ByteStreamWriter w = Record(0);
        std::vector<uint8_t> bytes = w.Bytes();
        // The count sits before two {s32 id, f64 value} pairs.
        const size_t countAt = bytes.size() - 2 * 12 - 4;
        // Patches the copy 28 bytes from its end: two pairs of 12 and the count's own 4.
        std::memcpy(&bytes[countAt], &bad, 4);
        CInstance* i = Make(5);
        ByteStreamReader r(bytes.data(), bytes.size());
        EXPECT_FALSE(Instance_ReadFromStream(i, r, false));
        // Brings back the valid count of 2, so that only the bad id can cause the second refusal.
        bytes = w.Bytes();
        std::memcpy(&bytes[countAt + 4], &bad, 4); // the first variable id
        CInstance* j = Make(5);
        ByteStreamReader r2(bytes.data(), bytes.size());
        EXPECT_FALSE(Instance_ReadFromStream(j, r2, false));
    }
}

} // namespace
