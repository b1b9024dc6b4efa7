/*
 * Sets up, resets and releases a function value, whose three RValue members are released by hand
 * in the destructor and on reset.
 */
#include "core/object/ScriptRef.h"

#include "core/gc/GarbageCollector.h"

CScriptRef::CScriptRef(int fixedSlotCount_, RValueKind defaultSlotKind_)
    : KXObjectBase(fixedSlotCount_, defaultSlotKind_) {
    objectKind = kObjectKindScriptRef;
    RValue_InitUnset(&outerScope);
    RValue_InitUnset(&boundSelf);
    RValue_InitUnset(&callee);
    GC_RegisterObject(this);
}

CScriptRef::~CScriptRef() {
    outerScope.Free();
    boundSelf.Free();
    callee.Free();
}

void CScriptRef::ResetFunctionFields() {
    script = nullptr;
    nativeCallback = nullptr;
    compiledEntry = nullptr;
    outerScope.Free();
    boundSelf.Free();
    callee.Free();
    // Back to unset, as the constructor leaves them, so the next reset or the destructor does not
    // release the old values again.
    RValue_InitUnset(&outerScope);
    RValue_InitUnset(&boundSelf);
    RValue_InitUnset(&callee);
    staticStruct = nullptr;
    hasInstance = nullptr;
    construct = nullptr;
    name = nullptr;
    builtinIndex = -1;
}
