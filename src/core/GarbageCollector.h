#pragma once
// The collector's entry points that value code calls. The barrier-owner stack
// names the container that generic value copies write into; it is not traced.

class KXObjectBase;
struct RefDynamicArrayOfRValue;

// Records that container now references value; nothing when either is null.
void GC_WriteBarrier(KXObjectBase* container, KXObjectBase* value);
// The same for an array child, kept apart until arrays are collected objects.
void GC_WriteBarrierArray(KXObjectBase* container, RefDynamicArrayOfRValue* array);

// Pushes a container on the barrier-owner stack and returns it.
KXObjectBase* GC_PushRoot(KXObjectBase* object);
// Pops count entries; the stack never goes below empty.
void GC_PopRoots(int count);
// Top of the barrier-owner stack, null when it is empty.
KXObjectBase* GC_RootStackTop();
