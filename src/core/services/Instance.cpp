// The instances, objects and room as the runtime core keeps them: tables,
// lists and release hooks, which the world's instance model extends through
// its hooks (InstanceModel_Install).
#include "core/services/Instance.h"

#include "core/gc/GarbageCollector.h"
#include "core/memory/MemoryManager.h"
#include "core/services/InstanceListWalk.h"

#include <cstddef>
#include <cstring>
#include <vector>

// The placement block of the record (see Instance.h). The record is not of
// standard layout, but its fields sit where this compiler puts them.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(CInstance, instanceFlags) % 16 == 0 &&
                  offsetof(CInstance, id) == offsetof(CInstance, instanceFlags) + 4 &&
                  offsetof(CInstance, layerElement) == offsetof(CInstance, instanceFlags) + 8,
              "the fields placement reads fill one 16-byte block");
static_assert(offsetof(CInstance, layer) == offsetof(CInstance, instanceFlags) + 16 &&
                  offsetof(CInstance, depth) == offsetof(CInstance, instanceFlags) + 20,
              "the fields placement writes follow that block");
#pragma GCC diagnostic pop

namespace {

int s_instanceVariableCount = 0;
int s_nextInstanceId = kInstanceFirstId;
KXObjectBase* s_instancePrototype = nullptr;
CRoom* s_currentRoom = nullptr;
int s_objectCount = 0;

Hash<CInstance>* s_instanceTable = nullptr;
Hash<CObject>* s_objectTable = nullptr;

WithList s_withList = {nullptr, nullptr};

List<CInstance>& Instance_PendingChange() {
    static List<CInstance> list;
    return list;
}

List<CInstance>& Instance_PendingActivation() {
    static List<CInstance> list;
    return list;
}

Hash<CObject>& Instance_ObjectTable() {
    if (!s_objectTable) s_objectTable = new Hash<CObject>(512, true);
    return *s_objectTable;
}

// The next object up the parent chain; none at the top. The pointer, not
// the index: an index that named no object when it was linked is no
// parent, even once an object is added under it. The chain comes from
// data, so its walkers also stop after a bounded number of steps.
CObject* Instance_ParentObject(const CObject* object) {
    return object->parent != object ? object->parent : nullptr;
}
constexpr int kInstanceParentChainLimit = 100000;

// Leaves every object list, the id table, the room and the with list.
void DefaultRemoveFromObjectLists(CInstance* instance) {
    int guard = 0;
    // An instance the collector frees after the objects went (the shutdown's
    // full collection) still points at its freed object: that object is no
    // longer in the table, so its lists are not touched.
    CObject* first =
        Object_FindByIndex(instance->objectIndex) == instance->object ? instance->object : nullptr;
    for (CObject* object = first; object && guard < kInstanceParentChainLimit;
         object = Instance_ParentObject(object), ++guard)
        object->RemoveInstance(instance);
    Hash<CInstance>& table = Instance_Table();
    if (table.Find(instance->id) == instance) table.Delete(instance->id);
    if (s_currentRoom) {
        s_currentRoom->RemoveActive(instance);
        s_currentRoom->RemoveInactive(instance);
    }
    With_ListRemove(instance);
}

InstanceResourceHooks Instance_DefaultResourceHooks() {
    InstanceResourceHooks hooks{};
    hooks.removeFromPendingLists = Run_RemoveFromPendingLists;
    hooks.destroyPhysicsObject = nullptr;
    hooks.removeFromCollisionTree = nullptr;
    hooks.removeFromObjectLists = DefaultRemoveFromObjectLists;
    return hooks;
}

InstanceResourceHooks s_resourceHooks = Instance_DefaultResourceHooks();
InstanceModelHooks s_modelHooks{};

} // namespace

// --- CInstance --------------------------------------------------------------

CInstance::CInstance(int objectIndex_, int id_)
    : KXObjectBase(s_instanceVariableCount, RValueKind::Unset), objectIndex(objectIndex_) {
    objectKind = kObjectKindInstance;
    GC_RegisterObject(this);
    id = id_ >= 0 ? id_ : s_nextInstanceId++;
    object = Object_FindByIndex(objectIndex_);
    for (int& alarm : alarms)
        alarm = -1;
    prototype = Instance_Prototype();
    GC_WriteBarrier(this, prototype);
    checkLink.owner = this;
    treeLink.owner = this;
    if (s_modelHooks.bind) s_modelHooks.bind(this);
}

CInstance::~CInstance() {
    // On the collector thread the resources and the index are long gone
    // (PreFree and the sweep); only a direct delete on the main thread has
    // them to give back.
    // The model's own records are plain memory, safe to free on any thread.
    if (s_modelHooks.destroy) s_modelHooks.destroy(this);
    if (deletedByCollector) return;
    ReleaseResources();
    if (tableIndex >= 0) GC_ReleaseIndex(this);
}

void CInstance::Free(bool keepMap) {
    KXObjectBase::Free(keepMap);
    delete this;
}

void CInstance::FreeDeferred(bool keepMap, GCDeferredFreeList* deferred) {
    FreeContents(keepMap, deferred);
    deletedByCollector = true;
    delete this;
}

void CInstance::PreFree() {
    ReleaseResources();
    KXObjectBase::PreFree();
}

void CInstance::ReleaseResources() {
    if (resourcesReleased) return;
    resourcesReleased = true;
    if (s_resourceHooks.removeFromPendingLists) s_resourceHooks.removeFromPendingLists(this);
    Instance_DestroyPhysicsObject(this);
    Collision_RemoveInstance(this);
    if (s_resourceHooks.removeFromObjectLists) s_resourceHooks.removeFromObjectLists(this);
    if (s_modelHooks.release) s_modelHooks.release(this);
}

int CInstance::GetAlarm(int n) const {
    return n >= 0 && n < kInstanceAlarmCount ? alarms[n] : -1;
}

void CInstance::SetAlarm(int n, int value) {
    if (n >= 0 && n < kInstanceAlarmCount) alarms[n] = value;
}

KXObjectBase* Instance_Prototype() {
    if (!s_instancePrototype) {
        // Lives as long as the process: outside the collector's table it is
        // never swept, so no container or reload can leave the pointer dangling.
        s_instancePrototype = KXObjectBase_Alloc(0, RValueKind::Unset, kObjectKindStruct, false);
        s_instancePrototype->className = "[[Instance]]";
        GC_ReleaseIndex(s_instancePrototype);
        s_instancePrototype->generation = kGCGenerationCount - 1;
    }
    return s_instancePrototype;
}

int Instance_VariableCount() {
    return s_instanceVariableCount;
}

void Instance_SetVariableCount(int count) {
    s_instanceVariableCount = count > 0 ? count : 0;
}

Hash<CInstance>& Instance_Table() {
    if (!s_instanceTable) s_instanceTable = new Hash<CInstance>(512, false);
    return *s_instanceTable;
}

CInstance* Instance_FindById(int id) {
    return Instance_Table().Find(id);
}

void Instance_SetNextId(int id) {
    s_nextInstanceId = id;
}

// --- Objects ----------------------------------------------------------------

CObject::CObject(int index_, const char* name_, int parentIndex_) : index(index_), parentIndex(parentIndex_) {
    if (name_) {
        size_t length = std::strlen(name_);
        name = static_cast<char*>(MemoryManager::Alloc(length + 1, __FILE__, __LINE__, false));
        if (name) std::memcpy(name, name_, length + 1);
    }
}

CObject::~CObject() {
    MemoryManager::Free(shapePoints);
    ClearInstances();
    MemoryManager::Free(name);
}

namespace {
int s_instanceListWalks = 0;
std::vector<CObjectInstanceNode*>& DeferredInstanceNodes() {
    static std::vector<CObjectInstanceNode*> nodes;
    return nodes;
}
void FreeInstanceNode(CObjectInstanceNode* node) {
    if (s_instanceListWalks > 0)
        DeferredInstanceNodes().push_back(node);
    else
        MemoryManager::Free(node);
}
} // namespace

InstanceListWalkScope::InstanceListWalkScope() {
    ++s_instanceListWalks;
}

InstanceListWalkScope::~InstanceListWalkScope() {
    if (--s_instanceListWalks > 0) return;
    std::vector<CObjectInstanceNode*> nodes;
    nodes.swap(DeferredInstanceNodes());
    for (CObjectInstanceNode* node : nodes)
        MemoryManager::Free(node);
}

void CObject::AddInstance(CInstance* instance) {
    auto* node = static_cast<CObjectInstanceNode*>(
        MemoryManager::Alloc(sizeof(CObjectInstanceNode), __FILE__, __LINE__, true));
    if (!node) return;
    node->instance = instance;
    if (instancesTail)
        instancesTail->next = node;
    else
        instances = node;
    instancesTail = node;
}

void CObject::RemoveInstance(CInstance* instance) {
    CObjectInstanceNode** link = &instances;
    CObjectInstanceNode* previous = nullptr;
    // An instance joins a list once, so the walk ends at its node; lists
    // mostly lose their oldest instances first, which sit at the head.
    for (; *link; previous = *link, link = &(*link)->next) {
        if ((*link)->instance != instance) continue;
        CObjectInstanceNode* dead = *link;
        *link = dead->next;
        if (dead == instancesTail) instancesTail = previous;
        FreeInstanceNode(dead);
        return;
    }
}

void CObject::ClearInstances() {
    while (instances) {
        CObjectInstanceNode* next = instances->next;
        FreeInstanceNode(instances);
        instances = next;
    }
    instancesTail = nullptr;
}

void Object_Add(CObject* object) {
    if (!object) return;
    Instance_ObjectTable().Insert(object->index, object);
    if (object->index >= s_objectCount) s_objectCount = object->index + 1;
    // One that names a parent already there is linked to it, as the loader
    // links every object once all are read (its records give the parents
    // after this).
    const int parentIndex = object->parentIndex;
    if (object->parent || parentIndex < 0 || parentIndex >= kInstanceParentChainLimit ||
        parentIndex == object->index)
        return;
    if (CObject* parent = Object_FindByIndex(parentIndex)) {
        object->parent = parent;
        parent->children.Insert(object->index, object);
    }
}

CObject* Object_FindByIndex(int index) {
    return Instance_ObjectTable().Find(index);
}

bool Object_Exists(int index) {
    if (index < 0 || index >= s_objectCount) return false;
    return Object_FindByIndex(index) != nullptr;
}

const char* Object_GetName(int index) {
    CObject* object = index >= 0 ? Object_FindByIndex(index) : nullptr;
    return object && object->name ? object->name : "<undefined>";
}

void Object_AddInstance(CInstance* instance) {
    if (!instance) return;
    // The parent chain comes from data; a loop in it must not hang us.
    int guard = 0;
    for (CObject* object = instance->object; object && guard < kInstanceParentChainLimit;
         object = Instance_ParentObject(object), ++guard)
        object->AddInstance(instance);
}

int Object_Count() {
    return s_objectCount;
}

void Object_SetCount(int count) {
    s_objectCount = count;
}

CObject* Object_Detach(int index) {
    CObject* object = Instance_ObjectTable().Find(index);
    if (!object) return nullptr;
    HashNode<CObject>* node = Instance_ObjectTable().FindNode(index);
    node->value = nullptr; // the table owns its values: keep it from deleting
    Instance_ObjectTable().Delete(index);
    return object;
}

Hash<CObject>& Object_Table() {
    return Instance_ObjectTable();
}

void Object_ClearAll() {
    Instance_ObjectTable().Clear(1);
    Instance_Table().Clear(0);
    s_objectCount = 0;
}

// --- Room and pending lists -------------------------------------------------

namespace {

void Instance_LinkAtEnd(CInstance*& first, CInstance*& last, CInstance* instance) {
    instance->nextActive = nullptr;
    instance->prevActive = last;
    if (last)
        last->nextActive = instance;
    else
        first = instance;
    last = instance;
}

bool Instance_Unlink(CInstance*& first, CInstance*& last, CInstance* instance) {
    if (instance->prevActive)
        instance->prevActive->nextActive = instance->nextActive;
    else if (first == instance)
        first = instance->nextActive;
    else
        return false; // on no list
    if (instance->nextActive)
        instance->nextActive->prevActive = instance->prevActive;
    else
        last = instance->prevActive;
    instance->nextActive = instance->prevActive = nullptr;
    return true;
}

} // namespace

void CRoom::AddActive(CInstance* instance) {
    if (!instance) return;
    Instance_LinkAtEnd(activeFirst, activeLast, instance);
    ++activeCount;
}

void CRoom::RemoveActive(CInstance* instance) {
    if (!instance || (instance->instanceFlags & kInactiveListFlag)) return;
    if (Instance_Unlink(activeFirst, activeLast, instance)) --activeCount;
}

void CRoom::AddInactive(CInstance* instance) {
    if (!instance) return;
    Instance_LinkAtEnd(inactiveFirst, inactiveLast, instance);
    instance->instanceFlags |= kInactiveListFlag;
    ++inactiveCount;
}

void CRoom::RemoveInactive(CInstance* instance) {
    if (!instance || !(instance->instanceFlags & kInactiveListFlag)) return;
    if (Instance_Unlink(inactiveFirst, inactiveLast, instance)) --inactiveCount;
    instance->instanceFlags &= ~kInactiveListFlag;
}

CRoom* Run_CurrentRoom() {
    return s_currentRoom;
}

void Run_SetCurrentRoom(CRoom* room) {
    s_currentRoom = room;
}

List<CInstance>& Run_PendingChangeList() {
    return Instance_PendingChange();
}

List<CInstance>& Run_PendingActivationList() {
    return Instance_PendingActivation();
}

void Run_RemoveFromPendingLists(CInstance* instance) {
    while (Instance_PendingChange().Remove(instance)) {
    }
    while (Instance_PendingActivation().Remove(instance)) {
    }
}

void Collision_RemoveInstance(CInstance* instance) {
    if (instance && s_resourceHooks.removeFromCollisionTree) s_resourceHooks.removeFromCollisionTree(instance);
}

// --- With list --------------------------------------------------------------

WithList& With_List() {
    return s_withList;
}

void With_ListRemove(CInstance* instance) {
    if (!instance || instance->withLink.list != &s_withList) return;
    WithLink& link = instance->withLink;
    if (link.previous)
        link.previous->withLink.next = link.next;
    else
        s_withList.first = link.next;
    if (link.next)
        link.next->withLink.previous = link.previous;
    else
        s_withList.last = link.previous;
    link = WithLink{};
}

bool With_ListAppendCheck(CInstance* instance) {
    if (!instance) return false;
    bool wasListed = instance->withLink.list == &s_withList;
    With_ListRemove(instance);
    instance->withLink.list = &s_withList;
    instance->withLink.previous = s_withList.last;
    instance->withLink.next = nullptr;
    if (s_withList.last)
        s_withList.last->withLink.next = instance;
    else
        s_withList.first = instance;
    s_withList.last = instance;
    return wasListed;
}

void With_ListAppend(CInstance* instance) {
    With_ListAppendCheck(instance);
}

CInstance** With_ListDrain(CInstance** array, int capacity) {
    if (!array) return array;
    CInstance** out = array;
    while (s_withList.first && out - array < capacity) {
        CInstance* instance = s_withList.first;
        With_ListRemove(instance);
        *out++ = instance;
    }
    return out;
}

int With_ListCount() {
    int count = 0;
    for (CInstance* i = s_withList.first; i; i = i->withLink.next)
        ++count;
    return count;
}

// --- Release hooks ----------------------------------------------------------

InstanceResourceHooks& Instance_ResourceHooks() {
    return s_resourceHooks;
}

void Instance_SetModelHooks(const InstanceModelHooks* hooks) {
    s_modelHooks = hooks ? *hooks : InstanceModelHooks{};
}

void Instance_RestoreDefaultResourceHooks() {
    s_resourceHooks = Instance_DefaultResourceHooks();
}

void Instance_DestroyPhysicsObject(CInstance* instance) {
    if (!instance || !instance->physicsObject) return;
    if (s_resourceHooks.destroyPhysicsObject) s_resourceHooks.destroyPhysicsObject(instance);
    instance->physicsObject = nullptr;
}
