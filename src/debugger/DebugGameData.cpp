// The description of the loaded game that the development environment asks
// for when it attaches: code, objects and their events, scripts, names,
// room and instance creation code, and timelines, so that it can map
// bytecode addresses and code indexes to names and source.
#include "debugger/DebugCommands.h"
#include "debugger/DebugPacket.h"
#include "debugger/DebugValues.h"
#include "assets/datafile/DataFileLoader.h"
#include "assets/debug/DebugSymbols.h"
#include "assets/timeline/TimeLine.h"
#include "core/base/Console.h"
#include "core/code/BuiltinRegistry.h"
#include "core/code/CCode.h"
#include "core/code/CodeTable.h"
#include "core/code/ScriptRegistry.h"
#include "core/code/VariableRegistry.h"
#include "core/services/EventContext.h"
#include "core/services/Instance.h"
#include "net/NetDebugServer.h"
#include "net/platformservices/PlatformBackend.h"
#include "world/objects/Objects.h"
#include "world/room/RoomRegistry.h"

#include <vector>

namespace {

// Packs four letters with the first in the highest byte, so "VER_" becomes 0x5645525F. The array
// size of 5 includes the terminating zero, so a literal of another length does not compile.
constexpr uint32_t Tag(const char (&name)[5]) {
    return uint32_t(uint8_t(name[0])) << 24 | uint32_t(uint8_t(name[1])) << 16 | uint32_t(uint8_t(name[2])) << 8 |
           uint32_t(uint8_t(name[3]));
}

constexpr uint32_t kGameDataVersion = 13;
// Event types from 0 to 14 are written, one list for each even when empty, so the type follows
// from the position and is not sent. Changing this number changes the layout of every object.
constexpr int kEventTypeCount = 15;

// The address of the bytecode in this process's memory, valid for the current run; 0 stands for no
// code.
uint64_t BytecodeAddress(const CCode* code) {
    return code ? uint64_t(reinterpret_cast<uintptr_t>(code->bytecode)) : 0;
}

// Collects the linked list first because the count has to precede the entries, and because they
// are then written in the reverse of list order.
void WriteCodeNames(DebugWriter& out) {
    std::vector<const CCode*> codes;
    for (const CCode* c = CCode::First(); c; c = c->Next()) codes.push_back(c);
    out.U32(uint32_t(codes.size()));
    for (auto it = codes.rbegin(); it != codes.rend(); ++it) {
        out.U32(uint32_t((*it)->codeIndex));
        Debug_WriteString(out, (*it)->name);
    }
    g_DebugConsole->Output("%d code buffers added (%d)\n", int(codes.size()), int(out.Size()));
}

// Objects and events are counted as they are written, through DebugCountWord, since neither number
// is known beforehand. Each Add must go with exactly one entry, or the reader loses its place.
void WriteObjects(DebugWriter& out) {
    DebugCountWord objects(out);
    HashIterator<CObject> it{0, nullptr, &Object_Table()};
    while (CObject* object = Hash_IteratorNext(&it)) {
        out.U32(uint32_t(object->index));
        out.U32(object->flags);
        out.U32(uint32_t(object->spriteIndex));
        out.U32(uint32_t(object->maskIndex));
        out.U32(uint32_t(object->depth));
        out.U32(uint32_t(object->parentIndex));
        Debug_WriteString(out, object->name);
        for (int type = 0; type < kEventTypeCount; ++type) {
            DebugCountWord events(out);
            int cursor = 0;
            uint64_t key = 0;
            while (auto* entry = object->events.NextEntry(&cursor, &key)) {
                // The table is walked once per type to group the events. The high half of the key
                // is the type and the low half is sent as the number within it: 0x0000000300000002
                // is number 2 of type 3.
                if (int(key >> 32) != type) continue;
                const CCode* code = entry->value ? entry->value->code : nullptr;
                out.U32(uint32_t(key & 0xFFFFFFFFu));
                // An event without code keeps the same fields, with 0xFFFFFFFF as index, 0 as
                // address and no name, so the entry's layout does not change.
                out.U32(code ? uint32_t(code->codeIndex) : 0xFFFFFFFFu);
                out.U64(BytecodeAddress(code));
                Debug_WriteString(out, code ? code->name : nullptr);
                events.Add();
            }
        }
        objects.Add();
    }
}

void WriteScripts(DebugWriter& out) {
    DebugCountWord scripts(out);
    for (int i = 0; i < Script_Count(); ++i) {
        const CScript* script = Script_Get(i);
        // Empty slots are left out, so the count can be lower than Script_Count() and positions in
        // this list are not script indexes.
        if (!script) continue;
        const CCode* code = script->GetCode();
        if (!code) {
            // No addresses follow this marker, so the reader has to check the word before deciding
            // whether two addresses or the name come next.
            out.U32(0xFFFFFFFFu);
        } else {
            // Clearing the top bit keeps an index from ever equalling the marker above: -1 would
            // be sent as 0x7FFFFFFF.
            out.U32(uint32_t(code->codeIndex) & 0x7FFFFFFFu);
            const uint64_t start = BytecodeAddress(code);
            out.U64(start);
            // The end address is exclusive, being the first byte after the bytecode.
            out.U64(start + uint64_t(code->bytecodeSize));
        }
        Debug_WriteString(out, script->name);
        scripts.Add();
    }
}

void WriteFunctionNames(DebugWriter& out) {
    out.U32(uint32_t(Builtin_Count()));
    for (int i = 0; i < Builtin_Count(); ++i) {
        const char* name = nullptr;
        Code_Function_GetArguments(i, &name, nullptr, nullptr);
        // Written for each index, even when name is still null, because a function's number is its
        // position in this list.
        Debug_WriteString(out, name);
    }
    {
        DebugCountWord variables(out);
        for (int p = 0; p < Code_Variable_NameCount(); ++p) {
            const char* name = Code_Variable_NameAt(p);
            if (!name) continue;
            // Unnamed slots are skipped, so position says nothing here and each variable carries
            // its id, offset by the script base.
            out.S32(kVariableIdScriptBase + p);
            Debug_WriteString(out, name);
            variables.Add();
        }
    }
    const uint32_t strings = DataFile_State().stringCount;
    out.U32(strings);
    for (uint32_t i = 0; i < strings; ++i) Debug_WriteShortString(out, DataFile_String(i));
}

void WriteRoomCode(DebugWriter& out) {
    const int rooms = Room_Count();
    out.U32(uint32_t(rooms));
    // Runs on across rooms and counts just the instances written. If room 0 writes two, the first
    // of room 1 takes text 2, so a change to the skip conditions below would shift the texts of
    // all later instances.
    uint32_t symbol = 0;
    for (int r = 0; r < rooms; ++r) {
        const RoomModel* room = Room_Get(r);
        // A missing room still gets a name, a code marker and an instance count, which keeps a
        // room's index equal to its position.
        Debug_WriteString(out, room && room->hasName ? room->name.c_str() : nullptr);
        const CCode* creation = room ? room->creationCode : nullptr;
        if (creation) {
            out.U32(uint32_t(creation->codeIndex));
            out.U64(BytecodeAddress(creation));
        } else {
            // No address follows the marker here, whereas a timeline moment without code still
            // carries an address of 0.
            out.U32(0xFFFFFFFFu);
        }
        DebugCountWord instances(out);
        // The room test in the condition makes a missing room write no instances.
        for (int i = 0; room && i < room->StoredInstanceCount(); ++i) {
            const RoomInstanceRecord record = room->StoredInstance(i);
            // The loader keeps a code-table entry in the record, not a code index.
            const CCode* code = record.id < 0 ? nullptr : Code_GetEntry(record.creationCode);
            if (!code || code->codeIndex == -1) continue;
            out.U32(uint32_t(code->codeIndex));
            out.U64(BytecodeAddress(code));
            Debug_WriteString(out, Debug_RoomText(symbol++));
            out.U32(uint32_t(record.id));
            instances.Add();
        }
    }
}

void WriteTimelines(DebugWriter& out) {
    const int timelines = TimeLine_Count();
    out.U32(uint32_t(timelines));
    for (int t = 0; t < timelines; ++t) {
        const CTimeLine* timeline = TimeLine_Get(t);
        Debug_WriteString(out, TimeLine_GetName(t));
        const int moments = timeline ? timeline->GetMomentCount() : 0;
        // A missing timeline is sent with 0 moments, so later timelines keep their index. Each
        // moment takes the same 16 bytes whether or not it has code.
        out.U32(uint32_t(moments));
        for (int m = 0; m < moments; ++m) {
            const CEvent* event = MomentEntry_Event(timeline->GetMomentEvent(m));
            const CCode* code = event ? event->code : nullptr;
            out.U32(uint32_t(timeline->GetMomentTime(m)));
            out.U32(code ? uint32_t(code->codeIndex) : 0xFFFFFFFFu);
            out.U64(BytecodeAddress(code));
        }
    }
}

} // namespace

// Writes the header, then the version and system, then five tagged sections. The sections carry no
// length of their own, so a reader has to parse each in full to reach the next tag.
void Debug_SendGameData(kxSocket* connection, std::vector<uint8_t>& reply) {
    reply.clear();
    DebugWriter out(reply);
    out.U32(kDebugMagic);
    out.U32(0);
    out.U32(2);
    out.U32(Tag("VER_"));
    out.U32(kGameDataVersion);
    // The system os_type names, as the profiler's report does.
    out.U32(uint32_t(Platform_GetOSType()));
    out.U32(Tag("CODE"));
    WriteCodeNames(out);
    out.U32(Tag("OBJ_"));
    WriteObjects(out);
    out.U32(Tag("SCRT"));
    WriteScripts(out);
    out.U32(Tag("FUNC"));
    WriteFunctionNames(out);
    out.U32(Tag("CCOD"));
    WriteRoomCode(out);
    out.U32(Tag("TMLN"));
    WriteTimelines(out);
    // Patched last, when the final size is known. Without a connection the finished packet simply
    // stays in reply for the caller.
    out.PatchU32(4, uint32_t(reply.size()));
    if (connection) NetDebug_Write(connection, reply.data(), int(reply.size()));
}
