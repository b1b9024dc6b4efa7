#pragma once
// The instances, objects and room as the runtime core sees them: a CInstance
// is a collected object whose fixed-slot count is the game's instance-variable
// count; CObject is the object (class) record with the list of its own and
// its children's instances; the tables that find them by id and index; the
// current room's active list; the step's pending lists; the candidate list of
// the with statement; and the hooks through which the world subsystem
// releases an instance's memberships when it dies.

#include "core/base/Hash.h"
#include "core/base/List.h"
#include "core/base/OpenHashMap.h"
#include "core/object/KXObjectBase.h"

#include <cstdint>

class CInstance;
class CObject;
struct CLayerElement;
struct WithList;

// CInstance::instanceFlags
constexpr int kInstanceFlagDestroyed = 1;
constexpr int kInstanceFlagDeactivated = 2;
constexpr int kInstanceFlagPersistent = 0x40;

constexpr int kInstanceFirstId = 100000;
constexpr int kInstanceAlarmCount = 12;

// Intrusive link of the with-statement candidate list.
struct WithLink {
    CInstance* next = nullptr;
    CInstance* previous = nullptr;
    WithList* list = nullptr; // the list the instance is on, none when off
};

// Intrusive membership of one of the world's instance lists (collision
// check list, tree-update list). A node in no list points at itself and has
// no list, so unlinking twice is harmless.
struct InstanceListNode {
    InstanceListNode* next = this;
    InstanceListNode* prev = this;
    void* list = nullptr;
    CInstance* owner = nullptr;
};

struct InstancePathTimelineState;

class CInstance : public KXObjectBase {
public:
    // id < 0 takes the next id from the instance-id counter.
    explicit CInstance(int objectIndex, int id = -1);
    ~CInstance() override;

    bool Mark(uint32_t* markBits, int bitCount) override; // GCMark.cpp
    void Free(bool keepMap) override;
    void FreeDeferred(bool keepMap, GCDeferredFreeList* deferred) override;
    void PreFree() override;

    // Alarm n, -1 when n is outside 0 to 11.
    int GetAlarm(int n) const;
    // Sets alarm n; other n are ignored.
    void SetAlarm(int n, int value);

    // Leaves the pending lists, the physics world, the collision tree and the
    // object lists (once; later calls do nothing).
    void ReleaseResources();

    // In the base record's tail padding, so that the flags start a 16-byte
    // block.
    int objectIndex = -1;
    // What placing an instance on a layer reads (flags, id, element link)
    // fills one 16-byte block, and what it writes (layer, depth) follows:
    // instances are 16-byte aligned, so the reads are always on one cache
    // line and the writes mostly on the same one.
    int instanceFlags = 0;
    int id = 0;
    // The layer element last bound to the instance, kept by the layers
    // (layers/LayerStore.h): placing, moving and removing it need no search
    // by id.
    CLayerElement* layerElement = nullptr;
    int layer = -1;
    float depth = 0.0f;
    CObject* object = nullptr;
    CInstance* nextActive = nullptr; // the room's active list
    WithLink withLink;
    int alarms[kInstanceAlarmCount];
    void* physicsObject = nullptr; // owned by the physics world
    bool resourcesReleased = false;

    // The built-in state the world subsystem reads and writes every step
    // (src/world/instance); the defaults are those of a new instance.
    uint64_t creationStamp = 0;
    void* skeletonState = nullptr;
    KXObjectBase* owningSequence = nullptr;
    int spriteIndex = -1;
    float sequenceFramePosition = 0.0f;
    float sequenceSpeedFactor = 1.0f;
    float sequenceHeadDirection = 1.0f;
    float imageIndex = 0.0f;
    float imageSpeed = 1.0f;
    float imageXScale = 1.0f;
    float imageYScale = 1.0f;
    float imageAngle = 0.0f;
    float imageAlpha = 1.0f;
    uint32_t imageBlend = 0xFFFFFF;
    float x = 0.0f, y = 0.0f;
    float xstart = 0.0f, ystart = 0.0f;
    float xprevious = 0.0f, yprevious = 0.0f;
    float direction = 0.0f;
    float speed = 0.0f;
    float friction = 0.0f;
    float gravityDirection = 270.0f;
    float gravity = 0.0f;
    float hspeed = 0.0f, vspeed = 0.0f;
    int bboxLeft = 0, bboxTop = 0, bboxRight = 0, bboxBottom = 0;
    InstancePathTimelineState* pathTimeline = nullptr; // owned, made on first use
    void* creationCode = nullptr;
    void* preCreationCode = nullptr;
    CObject* previousObject = nullptr;
    int maskIndex = -1;
    uint16_t mouseOverState = 2;
    // The enter/leave pass that last updated mouseOverState.
    uint64_t mouseOverMark = 0;
    CInstance* prevActive = nullptr;
    InstanceListNode checkLink;
    InstanceListNode treeLink;
    float sortedDepth = 0.0f;
    float cachedFrameCount = -1.0f;
    int lastCollisionPass = -1;
    // Set by FreeDeferred: the destructor then runs on the collector thread
    // and must not touch main-thread state.
    bool deletedByCollector = false;
};

// The instance behind an object, null (no report) for anything else: a
// struct reaches built-ins as self through a method or a with block, and
// has none of an instance's fields.
inline CInstance* Instance_FromObject(KXObjectBase* object) {
    return object && object->objectKind == kObjectKindInstance ? static_cast<CInstance*>(object) : nullptr;
}

// The shared prototype of every instance (class "[[Instance]]").
KXObjectBase* Instance_Prototype();

// The number of instance variables (the fixed-slot count of instances and of
// the keep-alive container); set by the loader.
int Instance_VariableCount();
void Instance_SetVariableCount(int count);

// Instance-id table (512 buckets).
Hash<CInstance>& Instance_Table();
CInstance* Instance_FindById(int id);
// Next id the constructor hands out; the loader and tests may set it.
void Instance_SetNextId(int id);

// A node of an object's instance list.
struct CObjectInstanceNode {
    CObjectInstanceNode* next;
    CInstance* instance;
};

// One event handler (defined by the world area): its code and the index of
// the object whose record defined it. Inherited map entries share it.
struct CEvent;

// Event key: type in the high word, subtype in the low word; the subtype is
// taken as unsigned 32 bits so a negative one never spills into the type.
constexpr uint64_t Event_Key(int type, int subtype) {
    return uint64_t(uint32_t(type)) << 32 | uint32_t(subtype);
}

// Event-map hash: the high half of the low 64 bits of key * 0x9E3779B97F4A7C55,
// plus 1, to 31 bits.
struct EventKeyTraits {
    static uint32_t Hash(uint64_t key) {
        return (uint32_t((key * 0x9E3779B97F4A7C55ull) >> 32) + 1u) & 0x7FFFFFFFu;
    }
    static bool Equal(uint64_t a, uint64_t b) { return a == b; }
};
using EventMap = OpenHashMap<uint64_t, CEvent*, EventKeyTraits>;
using ChildMap = OpenHashMap<int32_t, CObject*>;

// CObject::flags
constexpr uint32_t kObjectFlagSolid = 0x1;
constexpr uint32_t kObjectFlagVisible = 0x2;
constexpr uint32_t kObjectFlagPersistent = 0x4;
constexpr uint32_t kObjectFlagCollides = 0x8;
constexpr uint32_t kObjectFlagMayEnterTree = 0x10;
constexpr uint32_t kObjectFlagTracked = 0x20;
constexpr uint32_t kObjectFlagCollisionsExtended = 0x40;
constexpr uint32_t kObjectFlagsDefault = kObjectFlagVisible | kObjectFlagMayEnterTree;

struct ObjectShapePoint {
    float x;
    float y;
};

class CObject {
public:
    CObject(int index, const char* name, int parentIndex);
    ~CObject();
    CObject(const CObject&) = delete;
    CObject& operator=(const CObject&) = delete;

    // Frees every node of the instance list.
    void ClearInstances();
    // Appends to this object's list (the object lists of the ancestors are the
    // caller's, see Object_AddInstance).
    void AddInstance(CInstance* instance);
    // Removes the instance's node from this object's list (it has at most one).
    void RemoveInstance(CInstance* instance);

    // Event maps, inheritance and the record reader belong to the world area
    // (src/world/objects); only it and the areas above call these.
    CEvent* FindEvent(int type, int subtype) const;
    CEvent* FindOwnEvent(int type, int subtype) const;
    bool HasEvent(int type, int subtype) const;
    bool InheritsFrom(int index) const;
    void InheritEvents();
    void RemoveInheritedEvents();
    void InheritCollisionEvents();
    void AddDescendantCollisionEvents(CEvent* event, CObject* other, int type);
    void MarkTracked();
    void Clear();
    void SetName(const char* text);

    char* name = nullptr; // own copy
    int index;
    int parentIndex;
    CObjectInstanceNode* instances = nullptr;     // own and descendants' instances
    CObjectInstanceNode* instancesTail = nullptr; // last node, so adding is O(1)

    CObject* parent = nullptr;
    ChildMap children{4};
    EventMap events{8};
    ObjectShapePoint* shapePoints = nullptr; // memory-manager block
    bool usesPhysics = false;
    bool sensor = false;
    bool awake = false;
    bool kinematic = false;
    int shapeKind = 0;
    int collisionGroup = 0;
    float density = 0.0f;
    float restitution = 0.0f;
    float linearDamping = 0.0f;
    float angularDamping = 0.0f;
    float friction = 0.0f;
    int shapePointCount = 0;
    uint32_t flags = kObjectFlagsDefault;
    int spriteIndex = -1;
    int depth = 0;
    int maskIndex = -1;
};

// Object table (512 buckets). Object_Add takes ownership.
void Object_Add(CObject* object);
CObject* Object_FindByIndex(int index);
// True when 0 <= index < the object count and the index names an object.
bool Object_Exists(int index);
// The object's name, "<undefined>" when none.
const char* Object_GetName(int index);
// Adds the instance to its object's list and the lists of all ancestors.
void Object_AddInstance(CInstance* instance);
// Empties the object and instance tables (deleting the objects).
void Object_ClearAll();
// The object count: one past the highest index given out (gaps included).
int Object_Count();
void Object_SetCount(int count);
// Takes the object out of the table without deleting it; none when absent.
CObject* Object_Detach(int index);
// The object table itself, for walks in registry order.
Hash<CObject>& Object_Table();

// The current room: its active instances (none before the first room) and
// its deactivated ones. Both lists link through nextActive / prevActive; an
// instance is on the inactive list while its flag 0x80000 is set.
struct CRoom {
    CInstance* activeFirst = nullptr;
    int activeCount = 0;
    bool persistent = false;
    CInstance* activeLast = nullptr;
    CInstance* inactiveFirst = nullptr;
    CInstance* inactiveLast = nullptr;
    int inactiveCount = 0;

    static constexpr int kInactiveListFlag = 0x80000;

    // Appends at the end of the active list.
    void AddActive(CInstance* instance);
    // Nothing when the instance is not on the active list.
    void RemoveActive(CInstance* instance);
    // Appends at the end of the inactive list and raises the flag.
    void AddInactive(CInstance* instance);
    // Nothing when the instance is not on the inactive list.
    void RemoveInactive(CInstance* instance);
};
CRoom* Run_CurrentRoom();
void Run_SetCurrentRoom(CRoom* room);

// Instances whose object or depth changed this step, and those whose
// activation changed.
List<CInstance>& Run_PendingChangeList();
List<CInstance>& Run_PendingActivationList();
void Run_RemoveFromPendingLists(CInstance* instance);
void Collision_RemoveInstance(CInstance* instance);

// The with-statement candidate list (the link is a typed member of
// CInstance, so the list needs no link offset).
struct WithList {
    CInstance* first;
    CInstance* last;
};
WithList& With_List();
// Unlinks the instance when listed and appends it at the end.
void With_ListAppend(CInstance* instance);
// As With_ListAppend; true when the instance was already listed.
bool With_ListAppendCheck(CInstance* instance);
// Writes up to capacity listed instances into array in list order and
// unlinks them; returns the position after the last one written. Instances
// beyond the capacity stay listed.
CInstance** With_ListDrain(CInstance** array, int capacity);
int With_ListCount();
// Takes the instance off the list when it is on it.
void With_ListRemove(CInstance* instance);

// What the world subsystem does when an instance dies; every hook may be
// null. The defaults leave the pending lists, the object lists, the id table,
// the room's active list and the with list; physics and collision do nothing
// until their subsystems install hooks.
struct InstanceResourceHooks {
    void (*removeFromPendingLists)(CInstance* instance);
    void (*destroyPhysicsObject)(CInstance* instance);
    void (*removeFromCollisionTree)(CInstance* instance);
    void (*removeFromObjectLists)(CInstance* instance);
};
InstanceResourceHooks& Instance_ResourceHooks();

// The instance model's part of construction and destruction: bind runs at
// the end of the constructor (the world binds the object, its sprite, mask,
// depth and flags), release after the resource hooks in ReleaseResources
// (skeleton state), destroy in the destructor (the path/timeline record).
// Null hooks do nothing; the world area installs its own at start-up.
struct InstanceModelHooks {
    void (*bind)(CInstance* instance);
    void (*release)(CInstance* instance);
    void (*destroy)(CInstance* instance);
};
// Installs a complete table (copied); null puts the minimal bodies back.
void Instance_SetModelHooks(const InstanceModelHooks* hooks);
void Instance_RestoreDefaultResourceHooks();
// Destroys the instance's physics object through the hook (also used by
// ObjectContainer_Remove).
void Instance_DestroyPhysicsObject(CInstance* instance);

// Neither destroyed nor deactivated; false for none.
inline bool Instance_IsLive(const CInstance* instance) {
    return instance && (instance->instanceFlags & (kInstanceFlagDestroyed | kInstanceFlagDeactivated)) == 0;
}
