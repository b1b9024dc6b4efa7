// Objects from the OBJT chunk: records by bytecode version, inherited event
// maps, collision handlers extended to descendants, the internal object and
// refusal of hostile records.

#include "WorldTestSupport.h"

#include "Manifest.h"
#include "assets/datafile/ChunkTable.h"
#include "core/code/CCode.h"

#include <cstdarg>
#include <cstdio>
#include <functional>

namespace worldtest {
namespace {

using Objects = WorldFixture;

// Tells which object's handler would run for an event. A missing object or handler gives -100,
// which cannot be mistaken for an object index or for the usual -1.
int OwnerOf(int object, int type, int subtype) {
    CObject* o = Object_FindByIndex(object);
    CEvent* e = o ? o->FindEvent(type, subtype) : nullptr;
    return e ? e->owner : -100;
}

// The type fills the high 32 bits and the subtype the low 32. A subtype of -1 must become FFFFFFFF
// without sign extension, or it would overwrite the type.
TEST(EventKey, ANegativeSubtypeStaysInTheLowWord) {
    EXPECT_EQ(Event_Key(4, -1), 0x4FFFFFFFFull);
    EXPECT_EQ(Event_Key(3, 2), 0x300000002ull);
}

// The keys cover a zero subtype, a subtype of -1 and a key with an empty high word. All three
// results have the top bit clear, so they stay positive when held as a signed number.
TEST(EventKey, HashIsTheHighHalfOfTheGoldenProductPlusOne) {
    EXPECT_EQ(EventKeyTraits::Hash(0x300000000ull), 0x7ddf7500u);
    EXPECT_EQ(EventKeyTraits::Hash(0x4FFFFFFFFull), 0x5e3cf3f0u);
    EXPECT_EQ(EventKeyTraits::Hash(1), 0x1e3779bau);
}

// With a threshold of 4, five entries still fit in eight slots: the fifth insertion finds four
// entries, which is not above the threshold. The sixth finds five, and the map doubles to 16 slots
// with a threshold of 9.
TEST(EventKey, TheSixthInsertionGrowsAnEightSlotMapToSixteen) {
    EventMap map(8);
    EXPECT_EQ(map.Threshold(), 4);
    // The values are null because only keys and counts matter here; an entry without a handler
    // still takes a slot.
    for (int i = 0; i < 5; ++i)
        map.Insert(Event_Key(7, 10 + i), nullptr);
    EXPECT_EQ(map.Capacity(), 8);
    map.Insert(Event_Key(7, 20), nullptr);
    EXPECT_EQ(map.Capacity(), 16);
    EXPECT_EQ(map.Threshold(), 9);
    EXPECT_EQ(map.Count(), 6);
}

TEST_F(Objects, TheNearestAncestorWinsAndOwnHandlersStay) {
    ObjectsFields f;
    // A chain of three: G is index 0, P is its child and O is a child of P.
    ObjectFields g = Obj("G"), p = Obj("P", 0), o = Obj("O", 1);
    On(g, kEventStep, 0);
    On(g, kEventCreate, 0);
    On(g, kEventDraw, 0);
    On(p, kEventStep, 0);
    On(o, kEventDraw, 0);
    // The list takes copies, so handlers have to be added to the records before this line.
    f.objects = {g, p, o};
    ASSERT_TRUE(LoadObjects(f));
    // P's step handler hides G's, create comes down from G because P has none, and O's own draw
    // handler beats G's.
    EXPECT_EQ(OwnerOf(2, kEventStep, 0), 1);
    EXPECT_EQ(OwnerOf(2, kEventCreate, 0), 0);
    EXPECT_EQ(OwnerOf(2, kEventDraw, 0), 2);
    // An inherited entry is the ancestor's very handler.
    EXPECT_EQ(Object_FindByIndex(2)->FindEvent(kEventStep, 0),
              Object_FindByIndex(1)->FindEvent(kEventStep, 0));
    // FindEvent also sees inherited entries, while FindOwnEvent accepts only a handler the object
    // owns itself.
    EXPECT_EQ(Object_FindByIndex(2)->FindOwnEvent(kEventStep, 0), nullptr);
    EXPECT_NE(Object_FindByIndex(2)->FindOwnEvent(kEventDraw, 0), nullptr);
    EXPECT_TRUE(Object_FindByIndex(2)->InheritsFrom(0));
    // The relation is strict and runs upwards only: an object does not inherit from itself, nor a
    // parent from its child.
    EXPECT_FALSE(Object_FindByIndex(2)->InheritsFrom(2));
    EXPECT_FALSE(Object_FindByIndex(0)->InheritsFrom(1));
}

TEST_F(Objects, CollisionHandlersReachTheOtherObjectsDescendants) {
    // 0 A (collides with B=1), 1 B, 2 C child of B, 3 D child of B, 4 E child
    // of C, 5 A2 child of A.
    ObjectsFields f;
    ObjectFields a = Obj("A"), b = Obj("B"), c = Obj("C", 1), d = Obj("D", 1), e = Obj("E", 2),
                 a2 = Obj("A2", 0);
    On(a, kEventCollision, 1);
    f.objects = {a, b, c, d, e, a2};
    ASSERT_TRUE(LoadObjects(f));
    CObject* oa = Object_FindByIndex(0);
    CEvent* handler = oa->FindEvent(kEventCollision, 1);
    ASSERT_NE(handler, nullptr);
    // One handler against B covers B's children and grandchildren, and each entry points to the
    // same event, not to a copy.
    for (int other : {2, 3, 4})
        EXPECT_EQ(oa->FindEvent(kEventCollision, other), handler) << other;
    // A2 inherits the whole extended set from A and not just the entry for B that was in the file.
    for (int other : {1, 2, 3, 4})
        EXPECT_EQ(Object_FindByIndex(5)->FindEvent(kEventCollision, other), handler) << other;
    // Object 5 is a child of A, not of B, so A gains no handler against it.
    EXPECT_FALSE(oa->HasEvent(kEventCollision, 5));
}

// E sits under both C and B, and the nearer one decides: it gets the handler for C. D has only B
// above it and gets B's, so the extension must not run over a subtree that has its own handler.
TEST_F(Objects, AnOwnHandlerForAChildKeepsThatChildsSubtree) {
    ObjectsFields f;
    ObjectFields a = Obj("A"), b = Obj("B"), c = Obj("C", 1), d = Obj("D", 1), e = Obj("E", 2);
    On(a, kEventCollision, 1);
    On(a, kEventCollision, 2);
    f.objects = {a, b, c, d, e};
    ASSERT_TRUE(LoadObjects(f));
    CObject* oa = Object_FindByIndex(0);
    EXPECT_EQ(oa->FindEvent(kEventCollision, 4), oa->FindEvent(kEventCollision, 2));
    EXPECT_EQ(oa->FindEvent(kEventCollision, 3), oa->FindEvent(kEventCollision, 1));
    EXPECT_NE(oa->FindEvent(kEventCollision, 2), oa->FindEvent(kEventCollision, 1));
}

TEST_F(Objects, RemovingInheritedEventsLeavesOnlyOwnHandlers) {
    ObjectsFields f;
    ObjectFields p = Obj("P"), o = Obj("O", 0);
    for (int i = 0; i < 12; ++i)
        On(p, kEventOther, 10 + i);
    On(o, kEventOther, 10);
    f.objects = {p, o};
    ASSERT_TRUE(LoadObjects(f));
    CObject* child = Object_FindByIndex(1);
    // The parent's subtypes are 10 to 21. The child's own handler for 10 replaces the inherited
    // one, so the total is 12 and not 13.
    EXPECT_EQ(child->events.Count(), 12);
    child->RemoveInheritedEvents();
    // Eleven entries are removed from one map in a single pass, and the child's own one must still
    // be found afterwards.
    EXPECT_EQ(child->events.Count(), 1);
    EXPECT_EQ(OwnerOf(1, kEventOther, 10), 1);
}

// A bytecode version with the physics values expected after loading, which are not always those
// written to the record.
struct PhysicsCase {
    const char* name;
    uint8_t version;
    bool physics;
    float friction;
    bool awake;
    bool kinematic;
};

class PhysicsByVersion : public WorldFixture, public ::testing::WithParamInterface<PhysicsCase> {};

// The same source values are written for each version. Friction 0.75, awake false and kinematic
// true all differ from what version 8 is expected to give, so values wrongly taken from the file
// would show.
TEST_P(PhysicsByVersion, FieldsFollowTheRecordLayout) {
    const PhysicsCase& c = GetParam();
    ObjectsFields f;
    f.bytecodeVersion = c.version;
    ObjectFields o = Obj("phys");
    o.usesPhysics = true;
    o.friction = 0.75f;
    o.awake = false;
    o.kinematic = true;
    o.density = 3.5f;
    o.shapePoints = {{1.0f, 2.0f}, {3.0f, 4.0f}};
    On(o, kEventStep, 2);
    f.objects = {o};
    ASSERT_TRUE(LoadObjects(f, c.version));
    CObject* obj = Object_FindByIndex(0);
    ASSERT_NE(obj, nullptr);
    EXPECT_EQ(obj->usesPhysics, c.physics);
    // Checked for every version, because the event lists follow the physics part and are found
    // only if the loader gets the record's layout right.
    EXPECT_TRUE(obj->HasEvent(kEventStep, 2));
    if (!c.physics) {
        EXPECT_EQ(obj->shapePointCount, 0);
        return;
    }
    EXPECT_EQ(obj->friction, c.friction);
    EXPECT_EQ(obj->awake, c.awake);
    EXPECT_EQ(obj->kinematic, c.kinematic);
    EXPECT_EQ(obj->density, 3.5f);
    ASSERT_EQ(obj->shapePointCount, 2);
    EXPECT_EQ(obj->shapePoints[1].x, 3.0f);
    EXPECT_EQ(obj->shapePoints[1].y, 4.0f);
}

// Version 5 has no physics. Version 8 has it but yields friction 0.2, awake and not kinematic
// whatever was asked for, and version 9 returns all three as written.
INSTANTIATE_TEST_SUITE_P(Versions, PhysicsByVersion,
                         ::testing::Values(PhysicsCase{"v5", 5, false, 0, false, false},
                                           PhysicsCase{"v8", 8, true, 0.2f, true, false},
                                           PhysicsCase{"v9", 9, true, 0.75f, false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Objects, RecordFieldsAndTheSpriteMarkerBit) {
    ObjectsFields f;
    ObjectFields a = Obj("a"), b = Obj("b"), c = Obj("c");
    // The top bit is a marker and is removed, which leaves sprite 5. All bits set must stay -1,
    // meaning that b has no sprite.
    a.sprite = 0x80000005u;
    a.solid = true;
    a.visible = false;
    a.persistent = true;
    a.depth = -100;
    a.mask = 3;
    b.sprite = 0xFFFFFFFFu;
    c.sprite = 0x90000005u; // bit 28 set: the word stays as it is
    f.objects = {a, b, c};
    ASSERT_TRUE(LoadObjects(f));
    CObject* oa = Object_FindByIndex(0);
    EXPECT_EQ(oa->spriteIndex, 5);
    // Only the low five flag bits are compared. The visible bit is absent because the record says
    // so, and the tree flag is set without being asked for.
    EXPECT_EQ(oa->flags & 0x1F, kObjectFlagSolid | kObjectFlagPersistent | kObjectFlagMayEnterTree);
    EXPECT_EQ(oa->depth, -100);
    EXPECT_EQ(oa->maskIndex, 3);
    // The marker bit taken off the sprite word is kept and can be read back here.
    EXPECT_EQ(Object_DebugMarker(), 0x80000000u);
    EXPECT_EQ(Object_FindByIndex(1)->spriteIndex, -1);
    EXPECT_EQ(Object_FindByIndex(2)->spriteIndex, int32_t(0x90000005u));
}

// Ten slots occupy indexes 0 to 9, whether filled or empty, so the internal object becomes 10 and
// the next added object 11. Both get a generated name that ends in their index.
TEST_F(Objects, TheInternalObjectTakesTheNextIndexAndObjectAddTheOneAfter) {
    ObjectsFields f;
    for (int i = 0; i < 10; ++i)
        f.objects.push_back(Obj("o" + std::to_string(i)));
    f.objects[4].reset(); // an empty slot keeps its index
    ASSERT_TRUE(LoadObjects(f));
    EXPECT_EQ(Object_InternalIndex(), 10);
    EXPECT_STREQ(Object_GetName(10), "__KXInternalObject__10");
    EXPECT_EQ(Object_Add(), 11);
    EXPECT_STREQ(Object_GetName(11), "__KXInternalObject__11");
    EXPECT_FALSE(Object_Exists(4));
    EXPECT_STREQ(Object_GetName(4), "<undefined>");
    EXPECT_EQ(Object_FindByName("o3"), 3);
    EXPECT_EQ(Object_FindByName("O3"), -1);
    EXPECT_EQ(Object_FindByName("o4"), -1);
}

TEST_F(Objects, DeletingAnObjectUnlinksItsChildrenAndIsRefusedWhileItHasInstances) {
    ObjectsFields f;
    ObjectFields p = Obj("P"), c = Obj("C", 0);
    On(p, kEventCreate, 0);
    f.objects = {p, c};
    ASSERT_TRUE(LoadObjects(f));
    CObject* parent = Object_FindByIndex(0);
    // A node on the stack is enough to make the object look as if it had an instance. It is
    // unhooked again before the real deletion, so nothing is left pointing to it.
    CObjectInstanceNode node{nullptr, nullptr};
    parent->instances = &node;
    EXPECT_FALSE(Object_Delete(0));
    parent->instances = nullptr;
    EXPECT_TRUE(Object_Delete(0));
    EXPECT_EQ(Object_FindByIndex(1)->parent, nullptr);
    // The inherited handler outlives its owner's record.
    ASSERT_NE(Object_FindByIndex(1)->FindEvent(kEventCreate, 0), nullptr);
    EXPECT_EQ(Object_FindByIndex(1)->FindEvent(kEventCreate, 0)->owner, 0);
    // Deleting an object that is already gone counts as success.
    EXPECT_TRUE(Object_Delete(0));
}

TEST_F(Objects, AParentCycleIsRefusedNamingTheObjects) {
    ObjectsFields f;
    // Objects 0 and 2 name each other as parent, and object 1 stands outside the cycle. Without
    // the check, a walk up the parents would never end.
    f.objects = {Obj("first", 2), Obj("free"), Obj("second", 0)};
    EXPECT_FALSE(LoadObjects(f));
    EXPECT_TRUE(DataFile_Refused());
    EXPECT_NE(DataFile_LastError().find("parent cycle"), std::string::npos) << DataFile_LastError();
    EXPECT_NE(DataFile_LastError().find("\"first\""), std::string::npos);
    EXPECT_NE(DataFile_LastError().find("\"second\""), std::string::npos);
    // The refusal covers the whole chunk, so the blameless object 1 is not left behind either.
    EXPECT_EQ(Object_FindByIndex(1), nullptr);
}

// The shortest possible cycle, which a check that compares only different objects would miss.
TEST_F(Objects, AnObjectThatIsItsOwnParentIsRefused) {
    ObjectsFields f;
    f.objects = {Obj("self", 0)};
    EXPECT_FALSE(LoadObjects(f));
    EXPECT_NE(DataFile_LastError().find("parent cycle"), std::string::npos);
}

// Hostile chunks: each overwrites one word of a valid file.
struct HostileCase {
    const char* name;
    // The body is the offset of the chunk's data and the record that of the first object's record,
    // both counted from the start of the image.
    std::function<void(std::vector<uint8_t>& image, size_t body, size_t record)> spoil;
};

class HostileObjects : public WorldFixture, public ::testing::WithParamInterface<HostileCase> {};

// Overwrites four bytes in place. The caller has to keep the offset inside the image, as nothing
// is checked here.
void Put(std::vector<uint8_t>& image, size_t at, uint32_t v) {
    Data_WriteLE32(image.data() + at, v);
}

TEST_P(HostileObjects, AreRefusedCleanly) {
    ObjectsFields f;
    f.bytecodeVersion = 9;
    ObjectFields o = Obj("o");
    o.usesPhysics = true;
    On(o, kEventStep, 0);
    f.objects = {o};
    // Built step by step and not through LoadObjects, because the image has to be altered between
    // building and loading.
    DataFileBuilder file;
    AddHeader(file, Header(9));
    AddObjects(file, f);
    image = file.Build();
    size_t body = 0;
    // Skips the eight bytes at the head of the file and then goes from chunk to chunk, each with a
    // four-byte id, a four-byte size and its data. A chunk at 8 with 100 bytes of data is followed
    // by one at 116.
    for (size_t at = 8; at + 8 <= image.size();) {
        const uint32_t size = Data_ReadLE32(image.data() + at + 4);
        if (std::memcmp(image.data() + at, "OBJT", 4) == 0) {
            body = at + 8;
            break;
        }
        at += 8 + size;
    }
    ASSERT_NE(body, 0u);
    // The data starts with the object count, and the word after it is the file offset of the first
    // record.
    const size_t record = Data_ReadLE32(image.data() + body + 4);
    GetParam().spoil(image, body, record);
    EXPECT_FALSE(LoadImage());
    EXPECT_TRUE(DataFile_Refused());
    EXPECT_NE(DataFile_LastError().find("OBJT"), std::string::npos) << DataFile_LastError();
    EXPECT_EQ(Object_FindByIndex(0), nullptr);
}

// The offsets 64, 80 and 84 hold for the version 9 record built above, which has no shape points.
// They have to be adjusted if that layout or that object changes.
INSTANTIATE_TEST_SUITE_P(
    Records, HostileObjects,
    ::testing::Values(
        HostileCase{"CountPastTheChunk", [](auto& im, size_t body, size_t) { Put(im, body, 0x10000000u); }},
        HostileCase{"RecordOutsideTheFile",
                    [](auto& im, size_t body, size_t) { Put(im, body + 4, 0xFFFFFFF0u); }},
        HostileCase{"NameOutsideTheFile", [](auto& im, size_t, size_t rec) { Put(im, rec, 0x7FFFFFF0u); }},
        HostileCase{"ShapePointsPastTheFile",
                    [](auto& im, size_t, size_t rec) { Put(im, rec + 64, 0x40000000u); }},
        HostileCase{"EventTypeCountPastTheFile",
                    [](auto& im, size_t, size_t rec) { Put(im, rec + 80, 0x7FFFFFFFu); }},
        HostileCase{"EventListOutsideTheFile",
                    [](auto& im, size_t, size_t rec) { Put(im, rec + 84, 0xFFFFFF00u); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Objects, HandlersGetCodeOnlyForCodeOrCompiledGamesAndARepeatedKeyReplaces) {
    ObjectsFields f;
    ObjectFields o = Obj("o");
    // Makes the list long enough for kEventOther to be a valid index.
    o.events.resize(8);
    // Each pair is a subtype and a code index. Subtype 10 occurs twice, and the later pair wins,
    // so two handlers remain and 10 ends up with code index 6.
    o.events[kEventOther] = {{10, 4}, {10, 6}, {11, 8}};
    f.objects = {o};
    ASSERT_TRUE(LoadObjects(f));
    CObject* loaded = Object_FindByIndex(0);
    ASSERT_NE(loaded->FindEvent(kEventOther, 10), nullptr);
    // This file has no code entries, so the handler exists but has no code object.
    EXPECT_EQ(loaded->FindEvent(kEventOther, 10)->code, nullptr);
    EXPECT_EQ(loaded->events.Count(), 2);

    // A file with code entries builds a code object per handler.
    DataFileBuilder file;
    AddHeader(file, Header());
    CodeFields code;
    // Nine entries make the highest code index used above, 8, a valid one.
    for (int i = 0; i < 9; ++i)
        code.entries.push_back({"qvl_Object_o_" + std::to_string(i), {0}});
    AddCode(file, code);
    AddObjects(file, f);
    ASSERT_TRUE(Load(file));
    // Fetched again after the second load, because the earlier pointer came from the first one.
    loaded = Object_FindByIndex(0);
    ASSERT_NE(loaded->FindEvent(kEventOther, 10)->code, nullptr);
    EXPECT_EQ(loaded->FindEvent(kEventOther, 10)->code->codeIndex, 6);
    EXPECT_EQ(loaded->FindEvent(kEventOther, 11)->code->codeIndex, 8);
}

// Marking goes from root through a to b. It leaves out c, which already carries the collides flag.
TEST_F(Objects, MarkTrackedStopsAtObjectsAlreadyCollidingOrTracked) {
    ObjectsFields f;
    f.objects = {Obj("root"), Obj("a", 0), Obj("b", 1), Obj("c", 0)};
    ASSERT_TRUE(LoadObjects(f));
    Object_FindByIndex(3)->flags |= kObjectFlagCollides;
    Object_FindByIndex(0)->MarkTracked();
    EXPECT_TRUE(Object_FindByIndex(0)->flags & kObjectFlagTracked);
    EXPECT_TRUE(Object_FindByIndex(1)->flags & kObjectFlagTracked);
    EXPECT_TRUE(Object_FindByIndex(2)->flags & kObjectFlagTracked);
    EXPECT_FALSE(Object_FindByIndex(3)->flags & kObjectFlagTracked);
}

TEST_F(Objects, LoadingLogsTheInheritanceTimeAndPreparingLogsTheCount) {
    // A console that gathers its output in a string. A single message longer than 255 characters
    // would be cut to fit the buffer.
    struct Capture : tagIConsole {
        std::string text;
        void OutputV(const char* format, va_list args) override {
            char line[256];
            std::vsnprintf(line, sizeof line, format, args);
            text += line;
        }
    } messages, capture;
    // The inheritance time goes to the console of show_debug_message.
    tagIConsole* savedMessages = g_DebugConsole;
    g_DebugConsole = &messages;
    ObjectsFields f;
    f.objects = {Obj("a"), Obj("b", 0)};
    const bool loaded = LoadObjects(f);
    // Restored before the assertion, which could leave the test early and keep the global pointing
    // to a local object.
    g_DebugConsole = savedMessages;
    ASSERT_TRUE(loaded);
    // Searching backwards from position 0 can match only at the start, so this tests the beginning
    // of the text. The measured time after it varies.
    EXPECT_EQ(messages.text.rfind("Collision Event time(microsecs)=", 0), 0u) << messages.text;
    EXPECT_EQ(Log().find("Collision Event time"), std::string::npos);
    tagIConsole* saved = g_StartupConsole;
    g_StartupConsole = &capture;
    EXPECT_TRUE(Object_Prepare());
    g_StartupConsole = saved;
    // Two objects come from the file, and the internal object makes three.
    EXPECT_EQ(capture.text, "Preparing 3 objects:\n");
}

TEST_F(Objects, TheManifestToolWritesObjects) {
    // The null entry keeps its place as an empty slot, so obj_brick is index 2 and parent 0 means
    // obj_wall, whose step handler it inherits.
    const std::string manifest = R"({"chunks": [
        {"id": "GEN8"},
        {"id": "OBJT", "objects": [{"name": "obj_wall", "solid": true,
                                     "events": [{"type": 3, "subtype": 1}]},
                                    null,
                                    {"name": "obj_brick", "parent": 0}]}]})";
    DataFileBuilder file;
    databuild::AddManifestText(file, manifest, "");
    ASSERT_TRUE(Load(file));
    EXPECT_EQ(Object_FindByName("obj_brick"), 2);
    EXPECT_FALSE(Object_Exists(1));
    EXPECT_EQ(OwnerOf(2, kEventStep, 1), 0);
    EXPECT_TRUE(Object_FindByIndex(0)->flags & kObjectFlagSolid);
}

} // namespace
} // namespace worldtest
