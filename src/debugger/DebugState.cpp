/*
 * Serialises the state of the game into debugger replies: instances, structs, stack frames,
 * globals, the room's instance list, render state and image pixels. The Debug_Read functions take
 * their arguments from a DebugReader, and those that accept a list check its count against the
 * bytes left before appending to the DebugWriter. Fields carry no tags, so their order and width
 * are the protocol, and a block that is switched off still leaves a placeholder word. Where a
 * count is not known beforehand, a DebugCountWord reserves its word and fills it when the scope
 * closes. The writers walk live lists, variable maps and VM frame headers in place, so nothing may
 * alter those while a reply is being built.
 */
#include "debugger/DebugState.h"
#include "debugger/DebugCommands.h"
#include "debugger/DebugPacket.h"
#include "debugger/DebugValues.h"
#include "debugger/Debugger.h"
#include "vm/Interpreter.h"
#include "assets/header/GameHeader.h"
#include "assets/services/RenderServices.h"
#include "core/code/GlobalVariables.h"
#include "core/code/VariableRegistry.h"
#include "core/code/VariableSlot.h"
#include "core/gc/GarbageCollector.h"
#include "core/object/KXObjectBase.h"
#include "core/memory/MemoryManager.h"
#include "core/services/Instance.h"
#include "core/value/RValue.h"
#include "data/containers/DsCore.h"
#include "script/object/ObjectModel.h"
#include "core/services/BuiltinVariables.h"
#include "world/input/InputState.h"
#include "world/instance/InstanceGeometry.h"
#include "world/variables/PhysicsBodyAccess.h"
#include "shell/WindowGeometry.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Bounds the script frames taken from one VMRun, not the whole reply: WriteFrames starts a new
// walk for every run in the caller chain.
constexpr int kFrameLimit = 100;
constexpr float kPi = 3.14159265358979f;

// A built-in variable as its getter reads it; what is not a number reads 0.
double ReadNumber(CInstance* instance, const char* name, int arrayIndex = kVariableNoIndex) {
    const int index = Variable_BuiltIn_Find(name);
    RValue value;
    RValue_InitUnset(&value);
    // An unknown name and a getter that refuses both end as 0.0, so a caller cannot tell them from
    // a real zero, and the field still takes up its place in the reply.
    if (index < 0 || !Variable_BuiltIn_Get(instance, index, arrayIndex, &value)) return 0.0;
    double number = 0.0;
    switch (value.Kind()) {
    case RValueKind::Real:
    case RValueKind::Bool: number = value.real; break;
    case RValueKind::Int32: number = value.i32; break;
    // A double holds integers exactly only up to 2^53, so larger 64-bit values are rounded here.
    case RValueKind::Int64: number = double(value.i64); break;
    default: break;
    }
    value.Free();
    return number;
}

// The integer a u32 field carries: the value's two's-complement bits,
// saturated for values no 64-bit integer holds.
uint32_t Word(double value) {
    // NaN is the one value unequal to itself. It has to be caught first, because converting it to
    // an integer is undefined in C++, as is converting a value outside the 64-bit range; the two
    // bounds below handle the latter.
    if (!(value == value)) return 0;
    if (value >= 9.2e18) return 0xFFFFFFFFu;
    if (value <= -9.2e18) return 0;
    // Going through int64_t truncates toward zero and then keeps the low 32 bits: 3.9 gives 3, and
    // -4 gives 0xFFFFFFFC, which a reader can take back as a signed -4.
    return uint32_t(int64_t(value));
}

// For ids, indices and colours, which must arrive exactly. As a float, 16777217 would already turn
// into 16777216.
void U32Of(DebugWriter& out, CInstance* i, const char* name) {
    out.U32(Word(ReadNumber(i, name)));
}
void F32Of(DebugWriter& out, CInstance* i, const char* name) {
    out.F32(float(ReadNumber(i, name)));
}

void WritePhysics(DebugWriter& out, CInstance* instance) {
    PhysicsBodyState body;
    if (!PhysicsBody_Read(instance, &body)) {
        // One zero word for each of the 18 fields written below. The two branches must stay the
        // same length, or everything after the physics block shifts for instances without a body.
        for (int i = 0; i < 18; ++i) out.U32(0);
        return;
    }
    out.U32((body.flags & kBodyActive) ? 1 : 0);
    out.U32((body.flags & kBodyFixedRotation) ? 1 : 0);
    // The body holds radians and the reply carries degrees: an angular velocity of 3.14159 goes
    // out as about 180. The angle below is converted the same way.
    out.F32(body.angularVelocity * 180.0f / kPi);
    for (const char* name : {"phy_linear_velocity_x", "phy_linear_velocity_y", "phy_speed_x", "phy_speed_y",
                             "phy_position_x", "phy_position_y"})
        F32Of(out, instance, name);
    out.F32(body.angle * 180.0f / kPi);
    out.U32((body.flags & kBodyBullet) ? 1 : 0);
    F32Of(out, instance, "phy_com_x");
    F32Of(out, instance, "phy_com_y");
    out.U32(body.type == kBodyDynamic ? 1 : 0);
    out.U32(body.type == kBodyKinematic ? 1 : 0);
    F32Of(out, instance, "phy_inertia"); // about the body's origin, as the game reads it
    out.F32(body.mass);
    // Inverted on purpose of the format: the word is 1 when the awake flag is clear, unlike the
    // other flag words, which are 1 when their flag is set.
    out.U32((body.flags & kBodyAwake) ? 0 : 1);
}

bool IsUnset(const RValue* value) {
    return value->Kind() == RValueKind::Unset;
}

void WriteArguments(DebugWriter& out, const RValue* args, int argc) {
    out.U32(uint32_t(argc));
    for (int i = 0; i < argc; ++i) Debug_WriteValue(out, args[i]);
}

// Sends the address of the buffer's code, not of the VMBuffer itself, in eight bytes whatever the
// host's pointer size; a null buffer sends 0.
void WriteCodeAddress(DebugWriter& out, const VMBuffer* buffer) {
    out.U64(buffer ? uint64_t(reinterpret_cast<uintptr_t>(buffer->code)) : 0);
}

// The script frames a context holds, read from the frame headers on its stack.
void WriteScriptFrames(DebugWriter& out, DebugCountWord& frames, VMRun* run) {
    if (run->depth <= 0 || !run->stackBase || !run->block) return;
    // The offsets in a frame header count back from the end of the stack block. With an end at
    // 0x9000, a callerHeader of 0x100 leads to the header at 0x8F00, and savedArgs is resolved in
    // the same way.
    uint8_t* end = run->block + run->blockSize;
    const VMFrameHeader* header = run->stackBase;
    for (int written = 0; written < std::min(run->depth, kFrameLimit); ++written) {
        // The marker is checked before any other field of the header is used, so the walk stops at
        // memory that does not hold a frame instead of following its offsets.
        if (header->marker != kVMFrameMarker) break;
        // A frame is code address, pc, self, other, arguments and locals, in that order.
        // WriteFrames writes the same record for a calling context, and both add to one shared
        // count, so the two layouts must change together.
        WriteCodeAddress(out, header->savedBuffer);
        out.U32(uint32_t(header->savedPc));
        Debug_WriteInstanceRef(out, header->savedSelf);
        Debug_WriteInstanceRef(out, header->savedOther);
        WriteArguments(out, reinterpret_cast<const RValue*>(end - header->savedArgs), header->savedArgc);
        Debug_WriteObjectSlots(out, header->savedLocals, true);
        frames.Add();
        // A negative offset marks the outermost frame of this run. It has been written by now, so
        // the walk ends without losing it.
        if (header->callerHeader < 0) break;
        header = reinterpret_cast<const VMFrameHeader*>(end - header->callerHeader);
    }
}

void WriteFrames(DebugWriter& out, VMRun* innermost, bool on) {
    if (!on) {
        // Off is all ones rather than 0, because the first word of this block is otherwise the
        // argument count, where 0 is an ordinary value.
        out.U32(0xFFFFFFFFu);
        return;
    }
    WriteArguments(out, innermost->args, innermost->argc);
    DebugCountWord frames(out);
    for (VMRun* run = innermost; run; run = run->caller) {
        // The innermost run's own address, self, other and locals were already sent by
        // WriteCallStackState, so only its arguments (above) and its script frames are added here.
        // Each calling run gets a full record first, then the script frames on its own stack.
        if (run != innermost) {
            WriteCodeAddress(out, run->buffer);
            out.U32(uint32_t(run->pc));
            Debug_WriteInstanceRef(out, run->self);
            Debug_WriteInstanceRef(out, run->other);
            WriteArguments(out, run->args, run->argc);
            Debug_WriteObjectSlots(out, run->locals, true);
            frames.Add();
        }
        WriteScriptFrames(out, frames, run);
    }
}

void WriteObjectAsValue(DebugWriter& out, KXObjectBase* object) {
    // Borrows the object for the length of the call: the value is not freed, so ownership stays
    // with the caller. A null object still goes out with the Object kind, with address 0 and
    // object kind 0.
    RValue value{};
    value.kind = uint32_t(RValueKind::Object);
    value.obj = object;
    Debug_WriteValue(out, value);
}

// The shorter reply for a game that is not paused. Of the request's flags only 8 (globals) and 1
// (instance list) matter here; the data structure counts are sent regardless.
void WriteRunningState(DebugWriter& out, uint32_t flags) {
    Debug_WriteGlobals(out, (flags & 8) != 0);
    Debug_WriteDSCounts(out);
    Debug_WriteInstanceList(out, (flags & 1) != 0);
}

// Flag bits switch single blocks on: 1 instance list, 2 graphics state, 4 surfaces, 8 globals, 16
// locals, 32 the full self instance, 64 the caller frames. A request with 72 (64 + 8) therefore
// gets frames and globals, and placeholders for the rest.
void WriteCallStackState(DebugWriter& out, uint32_t flags) {
    if (VMRun* run = VM_Current()) {
        WriteCodeAddress(out, run->buffer);
        // The instruction the code stopped at: a breakpoint stop has already
        // moved pc past it, which can put the IDE on the next line.
        out.U32(uint32_t(run->current));
        // The header setting decides the shape of self and other: a plain object value, or the
        // instance reference form, which starts with an id word. A reader has to know the setting
        // to parse what follows.
        if (Header_ScriptObjects()) {
            WriteObjectAsValue(out, run->self);
            WriteObjectAsValue(out, run->other);
        } else {
            Debug_WriteInstanceRef(out, run->self);
            Debug_WriteInstanceRef(out, run->other);
        }
        Debug_WriteObjectSlots(out, run->locals, (flags & 16) != 0);
        // The object kind is tested before the cast, since self may also be a struct, which has
        // none of the CInstance fields.
        if ((flags & 32) && run->self && run->self->objectKind == kObjectKindInstance) {
            out.U32(1);
            Debug_WriteInstance(out, static_cast<CInstance*>(run->self));
        } else {
            out.U32(0);
        }
        WriteFrames(out, run, (flags & 64) != 0);
    } else {
        // With no code running, eight bytes of ones stand where the code address would be, and the
        // self, locals and frame blocks are left out altogether. The blocks after this branch
        // follow in both cases.
        out.U64(~uint64_t(0));
    }
    Debug_WriteGlobals(out, (flags & 8) != 0);
    Debug_WriteConsoleText(out);
    Debug_WriteDSCounts(out);
    Debug_WriteInstanceList(out, (flags & 1) != 0);
    Debug_WriteGraphicsState(out, (flags & 2) != 0);
    Debug_WriteSurfaces(out, (flags & 4) != 0);
    Debug_WritePendingMessage(out);
}

} // namespace

// Apart from the alarms and part of the physics block, fields are read by name through the
// built-in getters, so the debugger sees what a script would see. The sequence is the wire format:
// a field added in the middle moves everything after it.
void Debug_WriteInstance(DebugWriter& out, CInstance* i) {
    U32Of(out, i, "id");
    U32Of(out, i, "object_index");
    for (const char* name : {"x", "y", "direction", "friction", "gravity", "gravity_direction", "hspeed", "vspeed",
                             "speed", "xprevious", "yprevious"})
        F32Of(out, i, name);
    U32Of(out, i, "sprite_index");
    F32Of(out, i, "image_alpha");
    F32Of(out, i, "image_angle");
    U32Of(out, i, "image_blend");
    F32Of(out, i, "image_index");
    U32Of(out, i, "image_number");
    for (const char* name : {"image_speed", "image_xscale", "image_yscale"}) F32Of(out, i, name);
    for (int a = 0; a < kInstanceAlarmCount; ++a) out.U32(uint32_t(i->GetAlarm(a)));
    const int32_t path = int32_t(Word(ReadNumber(i, "path_index")));
    // Any negative index is sent as -1, so -4 and -1 look alike to the reader. The path fields
    // below then send 0 without asking the getters.
    out.U32(uint32_t(path < 0 ? -1 : path));
    const bool hasPath = path >= 0;
    auto pathReal = [&](const char* name) { out.F32(hasPath ? float(ReadNumber(i, name)) : 0.0f); };
    pathReal("path_position");
    pathReal("path_positionprevious");
    out.U32(hasPath ? Word(ReadNumber(i, "path_endaction")) : 0);
    pathReal("path_scale");
    pathReal("path_speed");
    pathReal("path_orientation");
    F32Of(out, i, "xstart");
    F32Of(out, i, "ystart");
    out.U32(ReadNumber(i, "persistent") != 0.0 ? 1 : 0);
    F32Of(out, i, "depth");
    out.U32(ReadNumber(i, "visible") != 0.0 ? 1 : 0);
    U32Of(out, i, "mask_index");
    out.U32(ReadNumber(i, "solid") != 0.0 ? 1 : 0);
    // Box edges go out as whole numbers, cut toward zero: 12.7 is sent as 12 and -0.5 as 0.
    for (const char* name : {"bbox_top", "bbox_bottom", "bbox_left", "bbox_right"}) U32Of(out, i, name);
    for (const char* name : {"sprite_width", "sprite_height", "sprite_xoffset", "sprite_yoffset"})
        F32Of(out, i, name);
    WritePhysics(out, i);
    const int32_t timeline = int32_t(Word(ReadNumber(i, "timeline_index")));
    const bool hasTimeline = timeline >= 0;
    // Without a timeline, speed and position below are sent as -1 rather than the 0 used for a
    // missing path; the running and loop words are read either way.
    out.U32(uint32_t(hasTimeline ? timeline : -1));
    out.U32(ReadNumber(i, "timeline_running") != 0.0 ? 1 : 0);
    out.F32(hasTimeline ? float(ReadNumber(i, "timeline_speed")) : -1.0f);
    out.F32(hasTimeline ? float(ReadNumber(i, "timeline_position")) : -1.0f);
    out.U32(ReadNumber(i, "timeline_loop") != 0.0 ? 1 : 0);
    // This field is present only for games with a major version above 1, so the variable count
    // after it sits four bytes earlier for the others.
    if (Game_Header().majorVersion > 1) F32Of(out, i, "layer");
    Debug_WriteInstanceVariables(out, i);
}

void Debug_WriteInstanceVariables(DebugWriter& out, KXObjectBase* object) {
    // Covers both loops. Its destructor writes the total on every way out, including the early
    // return for an object without a variable map.
    DebugCountWord count(out);
    for (int id = 0; object->fixedSlots && id < object->fixedSlotCount; ++id) {
        if (IsUnset(&object->fixedSlots[id])) continue;
        out.S32(id);
        Debug_WriteValue(out, object->fixedSlots[id]);
        count.Add();
    }
    if (!object->variables) return;
    int cursor = 0;
    int32_t key = 0;
    while (auto* entry = object->variables->NextEntry(&cursor, &key)) {
        if (!entry->value || IsUnset(entry->value)) continue;
        out.S32(key);
        Debug_WriteValue(out, *entry->value);
        count.Add();
    }
}

void Debug_WriteObjectSlots(DebugWriter& out, KXObjectBase* object, bool on) {
    if (!on || !object || !object->variables) {
        out.U32(0);
        return;
    }
    DebugCountWord count(out);
    int cursor = 0;
    int32_t key = 0;
    while (auto* entry = object->variables->NextEntry(&cursor, &key)) {
        out.S32(key);
        // The slot's entry exists but has no value, so an unset value is sent under its key. This
        // keeps the count equal to the number of entries in the map.
        RValue unset;
        RValue_InitUnset(&unset);
        Debug_WriteValue(out, entry->value ? *entry->value : unset);
        count.Add();
    }
}

void Debug_WriteStructMembers(DebugWriter& out, KXObjectBase* object, bool on) {
    if (!on || !object) {
        out.U32(0);
        return;
    }
    DebugCountWord count(out);
    // A prototype cycle cannot make this loop forever: the chain is cut at
    // a generous depth.
    int depth = 0;
    // The object's own members come first, then those of each prototype. Names are not compared
    // between levels, so a member that hides an inherited one appears before it and both are sent.
    for (KXObjectBase* o = object; o && depth < 1024; o = o->prototype, ++depth) {
        // The shared struct prototype and objects without variables add no members, but the walk
        // goes on past them to the next prototype.
        if (o == JS_StructPrototype || !o->variables) continue;
        if (o->className && std::strcmp(o->className, "[[Method]]") == 0) continue;
        int cursor = 0;
        int32_t key = 0;
        while (auto* entry = o->variables->NextEntry(&cursor, &key)) {
            RValue* slot = entry->value;
            if (!slot || IsUnset(slot)) continue;
            Debug_WriteString(out, Code_Variable_GetName(o, 0, key));
            if (slot->Kind() == RValueKind::Undefined) {
                Debug_WriteValue(out, *slot);
            } else {
                // The slot is read into a local value, which is freed once it has been written.
                // Undefined slots skip this read and are sent as they are.
                RValue read;
                RValue_InitUnset(&read);
                Variable_ReadSlot(&read, slot, o, kVariableNoIndex, false, false);
                Debug_WriteValue(out, read);
                read.Free();
            }
            count.Add();
        }
    }
}

void Debug_WriteGlobals(DebugWriter& out, bool on) {
    KXObjectBase* global = GC_GlobalObject();
    if (!on || !global) {
        out.U32(0);
        return;
    }
    DebugCountWord count(out);
    auto write = [&](int32_t id, const RValue* value) {
        // Ids below 100000 are left out, and the offset is removed from the rest: global 100005 is
        // sent as 5, while 99999 is not sent.
        if (id < 100000 || !value || IsUnset(value)) return;
        if (value->Kind() == RValueKind::Object &&
            (!value->obj || value->obj->objectKind == kObjectKindScriptRef ||
             value->obj->objectKind == kObjectKindContainer))
            return;
        out.S32(id - 100000);
        Debug_WriteValue(out, *value);
        count.Add();
    };
    for (int id = 0; global->fixedSlots && id < global->fixedSlotCount; ++id) write(id, &global->fixedSlots[id]);
    if (!global->variables) return;
    int cursor = 0;
    int32_t key = 0;
    while (auto* entry = global->variables->NextEntry(&cursor, &key)) write(key, entry->value);
}

void Debug_WriteDSCounts(DebugWriter& out) {
    for (int kind : {kDsKindList, kDsKindStack, kDsKindMap, kDsKindQueue, kDsKindPriority, kDsKindGrid})
        out.U32(uint32_t(DS_Table(kind).count));
}

void Debug_WriteInstanceList(DebugWriter& out, bool on) {
    CRoom* room = Run_CurrentRoom();
    if (!on || !room) {
        out.U32(0);
        return;
    }
    DebugCountWord count(out);
    // Lists everything on the active chain without looking at the destroyed or deactivated flags,
    // which Debug_PickInstanceUnderMouse does check.
    for (CInstance* i = room->activeFirst; i; i = i->nextActive) {
        out.U32(uint32_t(i->id));
        out.U32(uint32_t(i->objectIndex));
        count.Add();
    }
}

void Debug_WriteMemory(DebugWriter& out) {
    // The pools' blocks are part of the heap the game holds, as a walk of
    // the heap would find them; their free blocks and the debugger's own
    // buffers are not the game's use.
    const uint64_t free = MemoryManager::GetBucketFreeBytes() + RValuePool_FreeBytes();
    const uint64_t held =
        MemoryManager::TotalBytes() + MemoryManager::GetBucketBlockBytes() + RValuePool_BlockBytes();
    const uint64_t unused = free + Debug_OwnBufferBytes();
    // The operands are unsigned, so a plain subtraction would wrap to a huge number if unused
    // exceeded held. With 1000 bytes held and 150 unused, 850 is sent.
    out.U32(uint32_t(held > unused ? held - unused : 0));
    out.U64(free);
}

void Debug_ReadInstances(DebugWriter& out, DebugReader& request) {
    const uint32_t count = request.U32();
    // Each id takes four bytes, so with 10 bytes left a count above 2 is refused. Without this
    // check a false count could drive billions of rounds, each reading zeros and adding to the
    // reply.
    if (request.Failed() || count > request.Left() / 4) {
        request.Fail();
        return;
    }
    out.U32(count);
    for (uint32_t n = 0; n < count; ++n) {
        const uint32_t id = request.U32();
        out.U32(id);
        CInstance* instance = Instance_FindById(int(id));
        if (!instance) {
            // An id that no longer exists answers with its id and 0, so the entries stay in step
            // with the request.
            out.U32(0);
            continue;
        }
        out.U32(1);
        Debug_WriteInstance(out, instance);
    }
}

void Debug_ReadStructs(DebugWriter& out, DebugReader& request) {
    const uint32_t count = request.U32();
    if (request.Failed() || count > request.Left() / 8) {
        request.Fail();
        return;
    }
    // One snapshot of the live objects serves the whole request. An address from the peer is only
    // looked up in it, and is used as an object pointer only when found.
    const std::unordered_set<const void*> live = Debug_LiveObjects();
    out.U32(count);
    for (uint32_t n = 0; n < count; ++n) {
        const uint64_t address = request.U64();
        out.U64(address);
        if (address == 0) {
            out.U32(0);
            continue;
        }
        out.U32(1);
        // A foreign or stale address has no members.
        const void* pointer = reinterpret_cast<const void*>(uintptr_t(address));
        Debug_WriteStructMembers(out, live.count(pointer) ? static_cast<KXObjectBase*>(const_cast<void*>(pointer)) : nullptr,
                                 true);
    }
}

void Debug_ReadCallStack(DebugWriter& out, DebugReader& request) {
    const uint32_t flags = request.U32();
    if (request.Failed()) return;
    const bool paused = Debug_State().paused;
    // This word tells the reader which of the two layouts follows: the short running state, or
    // memory figures and the full call-stack state.
    out.U32(paused ? 1 : 0);
    if (!paused) {
        WriteRunningState(out, flags);
        return;
    }
    Debug_WriteMemory(out);
    WriteCallStackState(out, flags);
}

void Debug_PickInstanceUnderMouse() {
    DebuggerState& s = Debug_State();
    const bool down = IO_Staging().mouseDown[0] != 0;
    const bool pressed = down && !s.mouseWasDown;
    // Stored before the early return, so holding the button counts as one press: down, down, up,
    // down gives two picks.
    s.mouseWasDown = down;
    if (!pressed) return;
    // A new press clears the last pick first, so clicking on empty space leaves -1.
    s.pickedInstance = -1;
    CRoom* room = Run_CurrentRoom();
    if (!room) return;
    int x = 0, y = 0;
    Window_PointToRoom(IO_Staging().mouseX, IO_Staging().mouseY, &x, &y);
    for (CInstance* i = room->activeFirst; i; i = i->nextActive) {
        if (i->instanceFlags & (kInstanceFlagDestroyed | kInstanceFlagDeactivated)) continue;
        if (Instance_CollisionPoint(i, float(x), float(y), true)) {
            s.pickedInstance = i->id;
            return;
        }
    }
}

void Debug_WriteGraphicsState(DebugWriter& out, bool on) {
    uint32_t words[38] = {};
    // The array's size and the count sent below must both match the number of words the render
    // service fills in.
    if (!on || !Render_Services().DebugGraphicsState(words)) {
        out.U32(0);
        return;
    }
    out.U32(38);
    for (uint32_t w : words) out.U32(w);
}

void Debug_WriteSurfaces(DebugWriter& out, bool on) {
    if (!on) {
        out.U32(0);
        return;
    }
    RenderServices& render = Render_Services();
    // The top index is the highest one, so the count is one more: a top index of -1 gives 0, and
    // the block ends after that word.
    const int textures = render.TextureTopIndex() + 1;
    out.S32(textures);
    if (textures < 1) return;
    out.S32(render.ApplicationSurface());
    const std::vector<int> ids = render.SurfaceIds();
    out.U32(uint32_t(ids.size()));
    for (int id : ids) out.S32(id);
}

void Debug_ReadImages(DebugWriter& out, DebugReader& request) {
    const int32_t count = request.S32();
    if (request.Failed() || count < 0 || size_t(count) > request.Left() / 8) {
        request.Fail();
        return;
    }
    RenderServices& render = Render_Services();
    // Drawing still waiting in the batch is submitted first, so that the pixels read back include
    // it.
    render.FlushBatch();
    out.U32(uint32_t(count));
    size_t sent = 0;
    std::vector<uint32_t> pixels;
    for (int32_t n = 0; n < count; ++n) {
        const int32_t id = request.S32();
        const bool isTexture = request.U32() != 0;
        const int texture = isTexture ? id : render.SurfaceTexture(id);
        int32_t width = 0, height = 0;
        pixels.clear();
        // The tests run in order: the size must be known before it is weighed against the budget,
        // and the budget is settled before pixels are fetched. Because sent grows only by amounts
        // that passed, the subtraction cannot wrap. A 4096 by 4096 image takes 67108864 bytes, the
        // whole allowance, so every image after it is refused.
        const bool read = texture >= 0 && render.TextureSize(texture, &width, &height) && width > 0 &&
                          height > 0 && size_t(width) * size_t(height) * 4 <= kDebugImageBytesLimit - sent &&
                          render.TextureGrabRegion(texture, 0, 0, width, height, &pixels) &&
                          pixels.size() == size_t(width) * size_t(height);
        if (!read) {
            // A refused image is this single word, with no sizes or pixels. It leaves sent
            // unchanged, so a smaller image later in the list may still fit.
            out.S32(-1);
            continue;
        }
        const size_t bytes = pixels.size() * 4;
        sent += bytes;
        out.S32(texture);
        out.S32(isTexture ? -1 : id);
        out.U32(uint32_t(width));
        out.U32(uint32_t(height));
        out.U32(uint32_t(bytes));
        out.Bytes(pixels.data(), bytes);
    }
}
