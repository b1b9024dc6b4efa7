/*
 * Links, verifies and runs bytecode that the development environment compiled for watches and
 * breakpoint conditions, and writes single elements of data structures. Each blob takes the same
 * path: its operand words are patched with the runner's ids, the verifier judges the patched
 * bytes, and then they run under a step limit, in the paused code's context if there is one.
 * Linking comes before verification because the verifier must see the words that will execute. A
 * run borrows global VM state, such as the current run, the step budget and the string table, and
 * puts it back afterwards.
 */
#include "debugger/DebugWatches.h"
#include "debugger/DebugPacket.h"
#include "debugger/DebugValues.h"
#include "debugger/Debugger.h"
#include "vm/DebugInterpreter.h"
#include "vm/Interpreter.h"
#include "vm/VMBuffer.h"
#include "vm/VMCode.h"
#include "vm/VMError.h"
#include "vm/VMHandlers.h"
#include "vm/VMVerifier.h"

#include "core/base/Console.h"
#include "core/code/BuiltinRegistry.h"
#include "core/code/CCode.h"
#include "core/code/VariableRegistry.h"
#include "core/error/RuntimeError.h"
#include "core/gc/GarbageCollector.h"
#include "core/services/Instance.h"
#include "core/services/VMServices.h"
#include "data/containers/DsCore.h"
#include "data/containers/DsGrid.h"
#include "data/containers/DsList.h"
#include "data/containers/DsMap.h"
#include "data/containers/DsSequence.h"

#include <cstring>

namespace {

// The id takes the low 27 bits of a variable operand; the five bits above it are kept when the id
// is linked in.
constexpr uint32_t kVarIdMask = 0x07FFFFFFu;
constexpr uint32_t kDebugStringPush = 0xC0070000u;
constexpr char kMissingFunction[] = "@@debugger_missing_function@@";
// Instructions a watch may run: code from the peer never holds the game.
constexpr int64_t kWatchSteps = 1000000;
// The collector's extra-root slot that keeps the watch instance.
constexpr int kWatchRootSlot = 1;

// Text of a request string: u32 n and n bytes, the IDE's NUL among them.
bool ReadString(DebugReader& r, std::string* out) {
    const uint32_t n = r.U32();
    const uint8_t* bytes = r.Bytes(n);
    // One test covers both reads, and the bytes are touched only after it.
    if (r.Failed()) return false;
    // Stops at the first NUL or at n, so text sent without a NUL stays bounded: the four bytes a,
    // b, NUL, c give "ab".
    size_t length = 0;
    while (length < n && bytes[length]) ++length;
    out->assign(reinterpret_cast<const char*>(bytes), length);
    return true;
}

// A count whose entries take at least `smallest` bytes each.
bool ReadCount(DebugReader& r, size_t smallest, uint32_t* count) {
    *count = r.U32();
    // Dividing avoids the overflow a multiplication could have: with 100 bytes left and 8 per
    // entry, 12 passes and 13 fails. It also bounds later allocations, such as the string table's,
    // by the size of the packet.
    if (r.Failed() || *count > r.Left() / smallest) {
        r.Fail();
        return false;
    }
    return true;
}

// The caller must have bounds-checked the position; memcpy because the code is held as plain
// bytes.
void PutWord(std::vector<uint8_t>& bytes, size_t at, uint32_t word) {
    std::memcpy(bytes.data() + at, &word, 4);
}
uint32_t GetWord(const std::vector<uint8_t>& bytes, size_t at) {
    uint32_t word;
    std::memcpy(&word, bytes.data() + at, 4);
    return word;
}

// A name no function has links to this: calling it is an error, as a
// call of a script that does not exist is.
void F_MissingFunction(RValue* result, CInstance*, CInstance*, int, RValue*) {
    RValue_MakeUndefined(result);
    Error_Report("call to non-existent script");
}

// Registered on first need and found by name afterwards, so the row is added once. The result is
// -1 if the name cannot be found even after registering.
int MissingFunctionIndex() {
    int index = -1;
    if (Code_Function_Find(kMissingFunction, &index)) return index;
    static const BuiltinRow kRows[] = {{kMissingFunction, F_MissingFunction, -1}};
    Builtin_Register(kRows);
    return Code_Function_Find(kMissingFunction, &index) ? index : -1;
}

// Returns false so that callers can record the reason and leave in one statement; why may be null.
bool Refuse(std::string* why, const std::string& text) {
    if (why) *why = text;
    return false;
}

// The operand word after the instruction at offset.
bool OperandInside(uint32_t offset, size_t size) {
    // In 16 bytes of code, offset 8 passes and 12 does not, as its operand would start at 16. The
    // sum is 64-bit because 0xFFFFFFFC + 8 would wrap to 4 in 32 bits.
    return offset % 4 == 0 && uint64_t(offset) + 8 <= size;
}

// Kept in the collector's root slot rather than here: the slot empties when a
// run ends, and the next run makes its own.
KXObjectBase* WatchInstance() {
    KXObjectBase* instance = GC_GetExtraRoot(kWatchRootSlot);
    if (!instance) {
        instance = new CInstance(-1, 0);
        GC_SetExtraRoot(kWatchRootSlot, instance);
    }
    return instance;
}

// The debugger string table for the run, taken back however it ends.
struct DebugStringsScope {
    // Keeps the pointer and not a copy, so the strings must outlive the scope.
    explicit DebugStringsScope(const std::vector<std::string>* strings) : saved(VM_DebugStrings()) {
        VM_SetDebugStrings(strings);
    }
    ~DebugStringsScope() { VM_SetDebugStrings(saved); }
    const std::vector<std::string>* saved;
};

// Watch mode for the run, taken back however it ends.
struct WatchModeScope {
    // Saves the earlier value instead of assuming false, so a nested scope leaves the outer one's
    // mode on.
    WatchModeScope() : saved(VM_DebugWatchMode()) { VM_DebugWatchMode() = true; }
    ~WatchModeScope() { VM_DebugWatchMode() = saved; }
    WatchModeScope(const WatchModeScope&) = delete;
    WatchModeScope& operator=(const WatchModeScope&) = delete;
    bool saved;
};

// Position 0 is the top: with a count of 3 it is items[2], and position 2 is items[0].
RValue* StackElement(CDS_Stack* s, int position) {
    return position >= 0 && position < s->count ? &s->items[s->count - 1 - position] : nullptr;
}
// Counted from the head: head 4 and position 1 give items[5].
RValue* QueueElement(CDS_Queue* q, int position) {
    return position >= 0 && position < q->Size() ? &q->items[q->head + position] : nullptr;
}
// The position indexes the stored values directly and takes no account of their priorities.
RValue* PriorityElement(CDS_Priority* p, int position) {
    return position >= 0 && position < p->count ? &p->values[position] : nullptr;
}
RValue* GridElement(CDS_Grid* g, int column, int row) {
    if (!g->cells || column < 0 || row < 0 || column >= g->width || row >= g->height) return nullptr;
    return g->Cell(column, row);
}

// The element the IDE shows at that place, in the order it was sent.
RValue* ElementAt(uint32_t kind, int id, int position, int row) {
    switch (kind) {
    case 0:
        if (CDS_List* l = DS_FindList(id)) return l->GetItem(position);
        return nullptr;
    case 1: {
        CDS_Map* m = DS_FindMap(id);
        if (!m || position < 0 || position >= m->Size()) return nullptr;
        // Nodes are reached by walking from the first, so the cost grows with the position, and a
        // position fits what the IDE saw only while the map's order has not changed.
        DsMapNode* node = m->FindFirst();
        for (int i = 0; i < position && node; ++i) node = m->Next(node);
        return node ? &node->value : nullptr;
    }
    case 2:
        if (CDS_Stack* s = DS_FindStack(id)) return StackElement(s, position);
        return nullptr;
    case 3:
        if (CDS_Queue* q = DS_FindQueue(id)) return QueueElement(q, position);
        return nullptr;
    case 4:
        if (CDS_Priority* p = DS_FindPriority(id)) return PriorityElement(p, position);
        return nullptr;
    case 5:
        // For a grid the position is the column; the other kinds ignore row.
        if (CDS_Grid* g = DS_FindGrid(id)) return GridElement(g, position, row);
        return nullptr;
    default: return nullptr;
    }
}

} // namespace

bool Debug_ReadCodeBlob(DebugReader& r, DebugLinkedCode* out, std::string* why) {
    // The leading text is not used further; reading it moves the reader on to the bytecode.
    std::string text;
    if (!ReadString(r, &text)) return Refuse(why, "the blob ends early");
    const uint32_t size = r.U32();
    const uint8_t* code = r.Bytes(size);
    if (r.Failed()) return Refuse(why, "the bytecode ends early");
    // Copied because linking rewrites words, while the request's bytes are const.
    out->bytes.assign(code, code + size);
    out->strings.clear();
    std::vector<uint8_t>& bytes = out->bytes;

    uint32_t groups = 0;
    // The smallest group is two words, a name length and a reference count. Each reference is two
    // words too, a scope and an offset.
    if (!ReadCount(r, 8, &groups)) return Refuse(why, "too many variable groups");
    for (uint32_t g = 0; g < groups; ++g) {
        std::string name;
        uint32_t refs = 0;
        if (!ReadString(r, &name) || !ReadCount(r, 8, &refs)) return Refuse(why, "a variable group ends early");
        for (uint32_t i = 0; i < refs; ++i) {
            const uint32_t scope = r.U32();
            const uint32_t offset = r.U32();
            if (r.Failed()) return Refuse(why, "a variable group ends early");
            if (!OperandInside(offset, bytes.size()))
                return Refuse(why, "variable reference at " + std::to_string(offset) + " outside the code");
            // The lookup depends on the scope as well as the name, so it is made per reference and
            // not once per group as for functions.
            const int id = Code_Variable_FindByScope(name.c_str(), int(scope));
            const uint32_t word = GetWord(bytes, offset + 4);
            // Only the id bits change: word 0xA0000005 with id 0x12 becomes 0xA0000012.
            PutWord(bytes, offset + 4, (word & ~kVarIdMask) | (uint32_t(id) & kVarIdMask));
        }
    }

    uint32_t functions = 0;
    if (!ReadCount(r, 8, &functions)) return Refuse(why, "too many function groups");
    for (uint32_t f = 0; f < functions; ++f) {
        std::string name;
        uint32_t refs = 0;
        if (!ReadString(r, &name) || !ReadCount(r, 4, &refs)) return Refuse(why, "a function group ends early");
        int index = -1;
        // An unknown name does not refuse the blob. The error comes only if the call is executed,
        // so a branch that is not taken does no harm.
        if (!Code_Function_Find(name.c_str(), &index)) index = MissingFunctionIndex();
        for (uint32_t i = 0; i < refs; ++i) {
            const uint32_t offset = r.U32();
            if (r.Failed()) return Refuse(why, "a function group ends early");
            if (!OperandInside(offset, bytes.size()))
                return Refuse(why, "function reference at " + std::to_string(offset) + " outside the code");
            // The whole operand becomes the index; unlike a variable operand it keeps no bits of
            // the old word.
            PutWord(bytes, offset + 4, uint32_t(index));
        }
    }

    uint32_t strings = 0;
    if (!ReadCount(r, 4, &strings)) return Refuse(why, "too many strings");
    out->strings.resize(strings);
    for (std::string& s : out->strings)
        if (!ReadString(r, &s)) return Refuse(why, "the strings end early");

    uint32_t pushes = 0;
    if (!ReadCount(r, 4, &pushes)) return Refuse(why, "too many string pushes");
    for (uint32_t i = 0; i < pushes; ++i) {
        // Here the offset names the operand and not the instruction: 12 rewrites bytes 8 to 11 and
        // leaves the operand at 12 to 15 as it was.
        const uint32_t offset = r.U32();
        if (r.Failed()) return Refuse(why, "the string pushes end early");
        // The push word before the operand at offset.
        if (offset < 4 || offset % 4 != 0 || uint64_t(offset) + 4 > bytes.size())
            return Refuse(why, "string push at " + std::to_string(offset) + " outside the code");
        PutWord(bytes, offset - 4, kDebugStringPush);
    }
    return true;
}

bool Debug_VerifyLinked(const DebugLinkedCode& code, std::string* why) {
    // The upper limit is there because Debug_RunCode passes the size on as an int.
    if (code.bytes.empty() || code.bytes.size() > uint64_t(INT32_MAX))
        return Refuse(why, "no bytecode");
    MissingFunctionIndex(); // counted among the built-ins the code may call
    VMVerifyTables tables = VM_RuntimeVerifyTables();
    // The count is this blob's own, since Debug_RunCode installs the same strings for the run.
    tables.debugStringCount = uint32_t(code.strings.size());
    const VMVerifyResult result = VM_Verify(code.bytes.data(), uint32_t(code.bytes.size()), 0, tables);
    if (result.ok) return true;
    return Refuse(why, VM_RefusalText("watch", result));
}

void Debug_RunCode(const DebugLinkedCode& linked, RValue* result, bool* failed) {
    // The old content is freed first, so the caller must pass an initialised value.
    result->Free();
    RValue_InitUnset(result);
    *failed = false;
    DebuggerState& state = Debug_State();
    const int32_t savedStep = state.stepKind;
    // No step is pending at -1; a step the IDE had asked for would otherwise still be set while
    // the watch runs.
    state.stepKind = -1;
    // Errors of the code only end it; the flag tells that one came.
    const WatchModeScope watchMode;
    // Cleared first, so that a flag found after the run was raised during it.
    VM_LastErrorFlag() = false;
    VMRun* paused = VM_Current();
    KXObjectBase* self = paused ? paused->self : WatchInstance();
    KXObjectBase* other = paused ? paused->other : self;
    KXObjectBase* locals = paused ? paused->Locals() : nullptr;

    CCode* code = new CCode(-1, false);
    code->name = "watch";
    bool ran = code->SetBytecode(linked.bytes.data(), int(linked.bytes.size()));
    {
        DebugStringsScope strings(&linked.strings);
        const VMDebugServingHold hold;
        // No caller: the paused code's try blocks never see the watch's errors.
        VM_SetCurrent(nullptr);
        const int64_t savedBudget = VM_StepBudget();
        // A negative budget is replaced by the watch limit and a smaller one is kept: -1 becomes
        // 1000000, while 500 stays 500.
        if (savedBudget < 0 || savedBudget > kWatchSteps) VM_SetStepBudget(kWatchSteps);
        try {
            // If SetBytecode failed, ran is false and nothing is executed.
            ran = ran && VM_ExecuteBytecode(code, self, other, result, locals, 0, nullptr, 0, nullptr);
        } catch (const KXQVLException& e) {
            g_DebugConsole->Output("Debugger: %s code failed: %s\n", code->name, e.what());
            ran = false;
        } catch (const VMWatchEnd&) {
            ran = false;
        }
        // Reached after either catch as well. The game gets its full earlier budget back, so the
        // watch's steps are not charged to it.
        VM_SetStepBudget(savedBudget);
        VM_SetCurrent(paused);
    }
    delete code;
    state.stepKind = savedStep;
    // Failure shows in two ways: the run returned false or threw, or it returned normally with the
    // error flag set. Any partial result is freed before the text replaces it.
    if (!ran || VM_LastErrorFlag()) {
        *failed = true;
        result->Free();
        RValue_MakeString(result, "Unable to evaluate");
    }
}

void Debug_EvaluateCondition(RValue* result, DebugReader& request, bool* failed) {
    DebugLinkedCode code;
    std::string why;
    // The verifier runs only on a blob that linked, and why holds the reason of whichever refused.
    // Refused code gives the same text as a failed run, so callers have one outcome to handle.
    if (!Debug_ReadCodeBlob(request, &code, &why) || !Debug_VerifyLinked(code, &why)) {
        g_DebugConsole->Output("Debugger: code refused, %s\n", why.c_str());
        *failed = true;
        result->Free();
        RValue_MakeString(result, "Unable to evaluate");
        return;
    }
    Debug_RunCode(code, result, failed);
}

namespace {

double ConditionNumber(const RValue& v) {
    switch (v.Kind()) {
    case RValueKind::Real:
    case RValueKind::Bool: return v.real;
    case RValueKind::Int32: return double(v.i32);
    case RValueKind::Int64: return double(v.i64);
    // Kinds without a number here, such as strings, count as 0, so they do not stop the game.
    default: return 0.0;
    }
}

} // namespace

bool Debug_ConditionStops(const uint8_t* condition, size_t size) {
    DebugReader reader(condition, size);
    RValue result;
    RValue_InitUnset(&result);
    bool failed = false;
    Debug_EvaluateCondition(&result, reader, &failed);
    // A failed result is a text that would count as 0, so failed is tested first and a broken
    // condition stops instead of passing unnoticed. A result of 1 stops; exactly 0.5 does not.
    const bool stop = failed || ConditionNumber(result) > 0.5;
    // The game's code goes on after this and must not find an error flag that the condition left.
    VM_LastErrorFlag() = false;
    result.Free();
    return stop;
}

void Debug_ReadWatches(DebugWriter& reply, DebugReader& request) {
    uint32_t count = 0;
    // Each watch holds at least its id and the blob's six words.
    if (!ReadCount(request, 28, &count)) {
        g_DebugConsole->Output("Debugger: watch list of %u refused, the packet holds fewer\n", count);
        return;
    }
    reply.U32(count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t id = request.U32();
        if (request.Failed()) return;
        RValue value;
        RValue_InitUnset(&value);
        bool failed = false;
        DebugLinkedCode code;
        std::string why;
        if (!Debug_ReadCodeBlob(request, &code, &why)) {
            // The rest of the request cannot be found after a broken blob.
            request.Fail();
            g_DebugConsole->Output("Debugger: watch %u refused, %s\n", id, why.c_str());
            return;
        }
        // The blob has been read whole by now, so a refusal here costs this watch alone and the
        // next one starts at the right byte.
        if (Debug_VerifyLinked(code, &why)) {
            Debug_RunCode(code, &value, &failed);
        } else {
            g_DebugConsole->Output("Debugger: watch %u refused, %s\n", id, why.c_str());
            RValue_MakeString(&value, "Unable to evaluate");
        }
        reply.U32(id);
        Debug_WriteValue(reply, value);
        value.Free();
    }
}

void Debug_SetValue(DebugWriter& reply, DebugReader& request) {
    const uint32_t kind = request.U32();
    const int id = request.S32();
    const int position = request.S32();
    const int row = request.S32();
    const uint32_t type = request.U32();
    RValue value;
    RValue_InitUnset(&value);
    // Type 1 carries text; any other type is read as an 8-byte real. A request cut short returns
    // before anything is stored or replied.
    if (type == 1) {
        std::string text;
        if (!ReadString(request, &text)) return;
        RValue_MakeString(&value, text.c_str());
    } else {
        const double real = request.F64();
        if (request.Failed()) return;
        RValue_MakeReal(&value, real);
    }
    bool stored = false;
    {
        // Maps are shared with worker threads.
        DsLockScope lock;
        if (RValue* element = ElementAt(kind, id, position, row)) {
            GC_PushRoot(GC_GlobalObject());
            // The old content is released before the copy; the local value is freed separately,
            // after the lock has ended.
            element->Free();
            element->CopyFrom(&value);
            GC_PopRoots(1);
            stored = true;
        }
    }
    value.Free();
    // A 0 covers an unknown kind, a container that is not found and a position outside it.
    reply.U32(stored ? 1 : 0);
}
