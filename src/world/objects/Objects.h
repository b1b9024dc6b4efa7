#pragma once
// The game's objects: the registry by object index, the OBJT reader, the
// linking of parents and the copying of inherited events that follows it,
// and the internal object. The object record itself (CObject) is declared
// with the instance model in core/services/Instance.h; its event-map
// members are defined here.

#include "core/base/DataFileView.h"
#include "core/services/EventContext.h"
#include "core/services/Instance.h"

#include <cstdint>

class CCode;

class KXObjectBase;

struct CEvent {
    CCode* code = nullptr; // null when none was built
    int owner = -1;        // index of the object whose record defined it

    // Runs the code with self and other, argument_relative cleared meanwhile
    // (src/world/events/EventDispatch.cpp).
    void Execute(KXObjectBase* self, KXObjectBase* other);
};

constexpr const char* kInternalObjectPrefix = "__KXInternalObject__";
constexpr int kObjectParentLimit = 100000;

// Empties the registry (deleting every object and handler) and sets the
// object count to 0.
void Object_Init();
// The OBJT chunk reader: body and size of the chunk inside image (the whole
// file), records laid out for bytecodeVersion. Refuses (DataFileError) a
// record, list or text outside the image, a list count past the chunk and a
// parent cycle; the registry is empty again then.
bool Object_LoadChunk(const uint8_t* body, uint32_t size, DataView image, int bytecodeVersion);
// The registered reader: the data image and the header's bytecode version.
bool Object_Load(const uint8_t* body, uint32_t size, uint8_t* base);
// Parent links, cycle check, inherited events and collision extension.
void Object_LinkAndInherit();
// Logs "Preparing %d objects:\n"; always true.
bool Object_Prepare();
// The index of the first object (registry order) whose name equals text
// byte for byte; -1 when none.
int Object_FindByName(const char* text);
// A new internal object at the next free index; answers the index.
int Object_Add();
// Takes the object out of its parent's children / puts it in them, the
// parent named by its parent index (kept in step with every parent change:
// the delete of an object walks its children).
void Object_UnlinkFromParent(CObject* object);
void Object_LinkToParent(CObject* object);
// The instances the object lists (its own and its descendants') leave the
// lists of its ancestors, and join them: called around a change of its
// parent, so that an ancestor lists exactly its descendants' instances and
// never one that left by another chain.
void Object_LeaveAncestorLists(CObject* object);
void Object_JoinAncestorLists(CObject* object);
// Removes and deletes the object; its children lose their parent.
// Refused (false, nothing changed) while instances of it exist.
bool Object_Delete(int index);
void Object_ClearAllInstanceLists();
// Deletes every object and handler and empties the registry.
void Object_FreeAll();
int Object_InternalIndex();
// The marker bits taken from sprite words (bit 31) for the debug overlay.
uint32_t Object_DebugMarker();

// A new handler owned by the registry (kept until Object_FreeAll, so an
// inherited entry never outlives it).
CEvent* Event_New(int owner, CCode* code);
