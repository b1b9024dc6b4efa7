#include "data/containers/DsTextForm.h"

#include "core/base/Console.h"
#include "core/memory/MemoryManager.h"
#include "core/object/Array.h"
#include "core/value/RefCountedString.h"
#include "data/containers/DsGrid.h"
#include "data/containers/DsList.h"
#include "data/containers/DsMap.h"
#include "data/containers/DsSequence.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kVersionStack = 103;
constexpr uint32_t kVersionQueue = 203;
constexpr uint32_t kVersionList = 303;
constexpr uint32_t kVersionMap = 403;
constexpr uint32_t kVersionPriority = 503;
constexpr uint32_t kVersionGrid = 603;

// Deepest array nesting a writer follows; deeper arrays (and cycles) are
// written as undefined, with a line on the log so the loss is seen.
constexpr int kWriteMaxDepth = kDsReadMaxDepth;

// The stream's bytes after the position.
int64_t Remaining(MemoryStream* s) {
    return s->Size() - s->Position();
}

bool ReadU32(MemoryStream* s, uint32_t* out) {
    if (Remaining(s) < 4) return false;
    *out = static_cast<uint32_t>(s->ReadInteger());
    return true;
}

bool ReadI64(MemoryStream* s, int64_t* out) {
    if (Remaining(s) < 8) return false;
    *out = s->ReadInt64();
    return true;
}

bool ReadF64(MemoryStream* s, double* out) {
    if (Remaining(s) < 8) return false;
    *out = s->ReadReal();
    return true;
}

// A count of records that each take at least minBytes.
bool ReadCount(MemoryStream* s, int64_t minBytes, int32_t* out) {
    uint32_t n;
    if (!ReadU32(s, &n)) return false;
    if (n > uint64_t(kDsMaxValues) || int64_t(n) * minBytes > Remaining(s)) return false;
    *out = static_cast<int32_t>(n);
    return true;
}

bool ReadText(MemoryStream* s, RValue* value) {
    uint32_t length;
    if (!ReadU32(s, &length) || int64_t(length) > Remaining(s)) return false;
    std::string text(length, '\0');
    if (length > 0) s->Read(text.data(), length);
    RValue_MakeString(value, text.c_str());
    return true;
}

void WriteValueAt(MemoryStream* s, const RValue* value, int depth) {
    const uint32_t kind = value->kind & kRValueKindMask;
    const RValueKind k = value->Kind();
    if (k == RValueKind::Array && depth >= kWriteMaxDepth) {
        g_LogConsole->Output("Attempting to WriteValue for an array nested deeper than %d\n", kWriteMaxDepth);
        s->WriteInteger(static_cast<int32_t>(RValueKind::Undefined));
        return;
    }
    s->WriteInteger(static_cast<int32_t>(kind));
    switch (k) {
    case RValueKind::Real:
    case RValueKind::Bool:
        s->WriteReal(value->real);
        break;
    case RValueKind::String:
        s->WriteString(value->str ? value->str->RawText() : nullptr);
        break;
    case RValueKind::Array: {
        RefDynamicArrayOfRValue* array = value->array;
        const int32_t n = array ? array->length : 0;
        s->WriteInteger(n);
        for (int32_t i = 0; i < n; ++i)
            WriteValueAt(s, &array->items[i], depth + 1);
        break;
    }
    case RValueKind::Pointer:
        s->WriteInt64(static_cast<int32_t>(reinterpret_cast<uintptr_t>(value->ptr)));
        break;
    case RValueKind::Undefined:
        break;
    case RValueKind::Int32:
        s->WriteInteger(value->i32);
        break;
    case RValueKind::Int64:
        s->WriteInt64(value->i64);
        break;
    default:
        g_LogConsole->Output("Attempting to WriteValue for unsupported type %d\n",
                             static_cast<int>(value->kind));
        break;
    }
}

bool ReadValueAt(RValue* value, MemoryStream* s, int mode, int depth);

// n records into a new one-dimensional array.
bool ReadArrayElements(RValue* value, MemoryStream* s, int mode, int depth, int32_t n) {
    RefDynamicArrayOfRValue* array = RefArray_Create();
    value->kind = static_cast<uint32_t>(RValueKind::Array);
    value->array = array;
    if (n > 0 && !array->Grow(n)) return false;
    for (int32_t i = 0; i < n; ++i)
        if (!ReadValueAt(&array->items[i], s, mode, depth + 1)) return false;
    return true;
}

// n rows, each a length and that many records: an array of arrays.
bool ReadArrayRows(RValue* value, MemoryStream* s, int mode, int depth, int32_t rows) {
    RefDynamicArrayOfRValue* array = RefArray_Create();
    value->kind = static_cast<uint32_t>(RValueKind::Array);
    value->array = array;
    if (rows > 0 && !array->Grow(rows)) return false;
    for (int32_t r = 0; r < rows; ++r) {
        int32_t n;
        if (!ReadCount(s, 4, &n)) return false;
        if (!ReadArrayElements(&array->items[r], s, mode, depth + 1, n)) return false;
    }
    return true;
}

bool ReadValueAt(RValue* value, MemoryStream* s, int mode, int depth) {
    RValue_MakeUndefined(value);
    if (depth > kDsReadMaxDepth) return false;
    uint32_t word;
    if (!ReadU32(s, &word)) return false;
    // Marks are never read back: a text cannot make a container own another.
    const uint32_t kind = word & kRValueKindMask;
    if (mode == kDsReadLegacy) {
        double ignored;
        return ReadF64(s, &ignored) && ReadText(s, value);
    }
    switch (static_cast<RValueKind>(kind)) {
    case RValueKind::Real:
    case RValueKind::Bool:
        value->kind = kind;
        return ReadF64(s, &value->real);
    case RValueKind::String:
        return ReadText(s, value);
    case RValueKind::Array: {
        int32_t n;
        if (!ReadCount(s, 4, &n)) return false;
        if (mode == kDsReadCurrent) return ReadArrayElements(value, s, mode, depth, n);
        if (mode == kDsReadRows && n == 1) {
            int32_t m;
            if (!ReadCount(s, 4, &m)) return false;
            return ReadArrayElements(value, s, mode, depth, m);
        }
        return ReadArrayRows(value, s, mode, depth, n);
    }
    default:
        break;
    }
    if (mode == kDsReadOldest) {
        // Nothing is read; numeric kinds keep their kind with a zero payload.
        switch (static_cast<RValueKind>(kind)) {
        case RValueKind::Int32:
        case RValueKind::Int64:
        case RValueKind::Null:
            value->kind = kind;
            value->i64 = 0;
            break;
        default:
            break;
        }
        return true;
    }
    switch (static_cast<RValueKind>(kind)) {
    case RValueKind::Pointer: {
        int64_t ignored;
        if (!ReadI64(s, &ignored)) return false;
        // Addresses from another run mean nothing: pointers read back as null.
        value->kind = kind;
        value->ptr = nullptr;
        return true;
    }
    case RValueKind::Undefined:
        return true;
    case RValueKind::Int32: {
        uint32_t n;
        if (!ReadU32(s, &n)) return false;
        value->kind = kind;
        value->i64 = 0;
        value->i32 = static_cast<int32_t>(n);
        return true;
    }
    case RValueKind::Int64:
        value->kind = kind;
        return ReadI64(s, &value->i64);
    default:
        g_LogConsole->Output("Attempting to ReadValue for unsupported type %d\n", static_cast<int>(word));
        return true;
    }
}

// Temporaries read before they are stored into a container.
class ValueBatch {
public:
    ~ValueBatch() {
        for (RValue& v : values)
            v.Free();
    }
    bool Read(MemoryStream* s, int mode, int32_t n) {
        values.reserve(size_t(n));
        for (int32_t i = 0; i < n; ++i) {
            values.emplace_back();
            if (!ReadValueAt(&values.back(), s, mode, 0)) return false;
        }
        return true;
    }
    bool NeedsProxy() const {
        for (const RValue& v : values)
            if (DS_ValueNeedsProxy(&v)) return true;
        return false;
    }
    std::vector<RValue> values;
};

int ModeFor(uint32_t version, bool legacy) {
    if (legacy) return kDsReadLegacy;
    switch (version % 10) {
    case 1:
        return kDsReadOldest;
    case 2:
        return kDsReadRows;
    default:
        return kDsReadCurrent;
    }
}

// Decodes text and reads the version word; false (with a log line) when the
// word is not one of base + 1 to base + 3.
bool OpenText(MemoryStream* s, const char* text, uint32_t base, uint32_t* version) {
    s->ConvertFromHex(text);
    if (!ReadU32(s, version) || *version < base + 1 || *version > base + 3) return false;
    return true;
}

void Refused(const char* what) {
    g_LogConsole->Output("%s text form refused: it does not hold what its counts promise\n", what);
}

char* Finish(MemoryStream* s) {
    char* text = nullptr;
    s->ConvertToHex(&text);
    return text;
}

} // namespace

void DS_WriteValue(MemoryStream* stream, const RValue* value) {
    WriteValueAt(stream, value, 0);
}

void DS_ResultText(RValue* result, char* block) {
    RValue_MakeString(result, block ? block : "");
    MemoryManager::Free(block);
}

// --- Writers -----------------------------------------------------------------

char* DS_StackWriteText(CDS_Stack* stack) {
    MemoryStream s;
    s.WriteInteger(kVersionStack);
    s.WriteInteger(stack->count);
    for (int i = 0; i < stack->count; ++i)
        DS_WriteValue(&s, &stack->items[i]);
    return Finish(&s);
}

char* DS_QueueWriteText(CDS_Queue* queue) {
    MemoryStream s;
    s.WriteInteger(kVersionQueue);
    s.WriteInteger(queue->tail);
    s.WriteInteger(queue->head);
    s.WriteInteger(queue->capacity);
    for (int i = 0; i < queue->capacity; ++i)
        DS_WriteValue(&s, &queue->items[i]);
    return Finish(&s);
}

char* DS_ListWriteText(CDS_List* list) {
    MemoryStream s;
    s.WriteInteger(kVersionList);
    s.WriteInteger(list->count);
    for (int i = 0; i < list->count; ++i)
        DS_WriteValue(&s, &list->items[i]);
    return Finish(&s);
}

char* DS_MapWriteText(CDS_Map* map) {
    MemoryStream s;
    s.WriteInteger(kVersionMap);
    s.WriteInteger(map->Size());
    for (DsMapNode* node = map->FindFirst(); node; node = map->Next(node)) {
        DS_WriteValue(&s, &node->key);
        DS_WriteValue(&s, &node->value);
    }
    return Finish(&s);
}

char* DS_PriorityWriteText(CDS_Priority* priority) {
    MemoryStream s;
    s.WriteInteger(kVersionPriority);
    s.WriteInteger(priority->count);
    for (int i = 0; i < priority->count; ++i)
        DS_WriteValue(&s, &priority->priorities[i]);
    for (int i = 0; i < priority->count; ++i)
        DS_WriteValue(&s, &priority->values[i]);
    return Finish(&s);
}

char* DS_GridWriteText(CDS_Grid* grid) {
    MemoryStream s;
    s.WriteInteger(kVersionGrid);
    s.WriteInteger(grid->width);
    s.WriteInteger(grid->height);
    if (grid->cells)
        for (int x = 0; x < grid->width; ++x)
            for (int y = 0; y < grid->height; ++y)
                DS_WriteValue(&s, grid->Cell(x, y));
    return Finish(&s);
}

// --- Readers -----------------------------------------------------------------

bool DS_StackReadText(CDS_Stack* stack, const char* text, bool legacy) {
    MemoryStream s;
    uint32_t version;
    if (!OpenText(&s, text, 100, &version)) return false;
    int32_t n;
    ValueBatch batch;
    if (!ReadCount(&s, 4, &n) || !batch.Read(&s, ModeFor(version, legacy), n)) {
        Refused("ds_stack");
        return false;
    }
    stack->Clear();
    for (const RValue& v : batch.values)
        stack->Push(&v);
    return true;
}

bool DS_QueueReadText(CDS_Queue* queue, const char* text, bool legacy) {
    MemoryStream s;
    uint32_t version;
    if (!OpenText(&s, text, 200, &version)) return false;
    uint32_t tail, head;
    int32_t capacity;
    ValueBatch batch;
    if (!ReadU32(&s, &tail) || !ReadU32(&s, &head) || !ReadCount(&s, 4, &capacity) || head > tail ||
        tail > uint32_t(capacity) || !batch.Read(&s, ModeFor(version, legacy), capacity)) {
        Refused("ds_queue");
        return false;
    }
    queue->Clear();
    if (!queue->Reserve(capacity)) return false;
    if (batch.NeedsProxy()) DS_MakeProxy(queue->proxy, kDsKindQueue, queue);
    for (int32_t i = 0; i < capacity; ++i)
        DS_StoreValue(&queue->items[i], &batch.values[size_t(i)], queue->proxy);
    queue->head = static_cast<int32_t>(head);
    queue->tail = static_cast<int32_t>(tail);
    return true;
}

bool DS_ListReadText(CDS_List* list, const char* text, bool legacy) {
    MemoryStream s;
    uint32_t version;
    if (!OpenText(&s, text, 300, &version)) return false;
    int32_t n;
    ValueBatch batch;
    if (!ReadCount(&s, 4, &n) || !batch.Read(&s, ModeFor(version, legacy), n)) {
        Refused("ds_list");
        return false;
    }
    list->Clear();
    if (!list->Reserve(n)) return false;
    if (batch.NeedsProxy()) DS_MakeProxy(list->proxy, kDsKindList, list);
    for (int32_t i = 0; i < n; ++i)
        DS_StoreValue(&list->items[i], &batch.values[size_t(i)], list->proxy);
    list->count = n;
    return true;
}

bool DS_PriorityReadText(CDS_Priority* priority, const char* text, bool legacy) {
    MemoryStream s;
    uint32_t version;
    if (!OpenText(&s, text, 500, &version)) return false;
    const int mode = ModeFor(version, legacy);
    int32_t n;
    ValueBatch priorities, values;
    if (!ReadCount(&s, 8, &n) || !priorities.Read(&s, mode, n) || !values.Read(&s, mode, n)) {
        Refused("ds_priority");
        return false;
    }
    priority->Clear();
    for (int32_t i = 0; i < n; ++i)
        priority->Add(&values.values[size_t(i)], &priorities.values[size_t(i)]);
    return true;
}

bool DS_GridReadText(CDS_Grid* grid, const char* text, bool legacy) {
    MemoryStream s;
    uint32_t version;
    if (!OpenText(&s, text, 600, &version)) return false;
    uint32_t w, h;
    if (!ReadU32(&s, &w) || !ReadU32(&s, &h)) {
        Refused("ds_grid");
        return false;
    }
    const int32_t width = static_cast<int32_t>(w), height = static_cast<int32_t>(h);
    const int64_t cells = width >= 1 && height >= 1 ? int64_t(width) * height : 0;
    ValueBatch batch;
    if (cells > kDsMaxValues || cells * 4 > Remaining(&s) ||
        !batch.Read(&s, ModeFor(version, legacy), static_cast<int32_t>(cells))) {
        Refused("ds_grid");
        return false;
    }
    if (!grid->SetSize(width, height)) return false;
    if (batch.NeedsProxy()) DS_MakeProxy(grid->proxy, kDsKindGrid, grid);
    size_t i = 0;
    for (int32_t x = 0; x < width && cells; ++x)
        for (int32_t y = 0; y < height; ++y)
            DS_StoreValue(grid->Cell(x, y), &batch.values[i++], grid->proxy);
    return true;
}

// --- Maps, with the oldest format --------------------------------------------

namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

bool FieldEnd(char c) {
    return c == '\0' || c == ',' || c == ':';
}

// A field up to ',' ':' or the end: a string (hex byte pairs) or a real (the
// double's bytes, most significant first; digits past the 16th are ignored).
void ReadLegacyField(const char*& p, bool isString, RValue* out) {
    if (isString) {
        std::vector<char> bytes;
        while (!FieldEnd(*p)) {
            const int hi = HexValue(p[0]);
            const int lo = FieldEnd(p[1]) ? -1 : HexValue(p[1]);
            if (hi < 0 || lo < 0) {
                ++p;
                continue;
            }
            bytes.push_back(static_cast<char>(hi << 4 | lo));
            p += 2;
        }
        bytes.push_back('\0');
        RValue_MakeString(out, bytes.data());
        return;
    }
    uint64_t bits = 0;
    int digits = 0;
    while (!FieldEnd(*p)) {
        const int d = HexValue(*p++);
        if (d < 0 || digits >= 16) continue;
        bits |= uint64_t(d) << (60 - 4 * digits);
        ++digits;
    }
    double real;
    std::memcpy(&real, &bits, sizeof real);
    out->real = real;
    out->kind = static_cast<uint32_t>(RValueKind::Real);
}

void ReadLegacyMap(CDS_Map* map, const char* text) {
    const char* p = text;
    while (*p) {
        const char flag = *p;
        if (flag < '0' || flag > '3' || p[1] == '\0') return;
        p += 2; // the flag and its ':'
        RValue key, value;
        RValue_MakeUndefined(&key);
        RValue_MakeUndefined(&value);
        ReadLegacyField(p, (flag - '0') & 1, &key);
        if (*p) ++p;
        ReadLegacyField(p, (flag - '0') & 2, &value);
        map->AppendUnchecked(&key, &value);
        key.Free();
        value.Free();
        if (!*p) return;
        ++p;
    }
}

} // namespace

bool DS_MapReadText(CDS_Map* map, const char* text) {
    if (!text || !text[0] || !text[1]) return false;
    if (text[1] == ':') {
        ReadLegacyMap(map, text);
        return true;
    }
    MemoryStream s;
    uint32_t version;
    if (!OpenText(&s, text, 400, &version)) return false;
    const int mode = ModeFor(version, false);
    int32_t n;
    ValueBatch batch;
    if (!ReadCount(&s, 8, &n) || !batch.Read(&s, mode, n * 2)) {
        Refused("ds_map");
        return false;
    }
    for (int32_t i = 0; i < n; ++i)
        map->Add(&batch.values[size_t(2 * i)], &batch.values[size_t(2 * i + 1)]);
    return true;
}
