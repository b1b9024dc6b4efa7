#include "data/containers/DsTextForm.h"

#include "core/base/Console.h"
#include "core/memory/MemoryManager.h"
#include "core/object/Array.h"
#include "core/value/RefCountedString.h"
#include "data/containers/DsGrid.h"
#include "data/containers/DsList.h"
#include "data/containers/DsMap.h"
#include "data/containers/DsSequence.h"

#include <algorithm>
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

// A decoded text being read. As the stream does, reads past its end give
// zeros, so a text that ends early reads as zeros (counts 0, values Real 0).
// Every record or array row read where no kind word is left spends one of
// the spare records, one per byte of the text, and a count is taken only
// when the bytes left and the spare records can pay for it: what a reader
// holds stays within a fixed multiple of the text.
struct TextReader {
    MemoryStream s;
    int64_t spare = 0;
};

int64_t Remaining(const TextReader& r) {
    return r.s.Size() - r.s.Position();
}

uint32_t ReadU32(TextReader& r) {
    return static_cast<uint32_t>(r.s.ReadInteger());
}

// A record (or row) about to be read: one with a kind word left is paid by
// its bytes, one past the end by a spare record.
bool BeginRecord(TextReader& r) {
    if (Remaining(r) >= 4) return true;
    if (r.spare == 0) return false;
    --r.spare;
    return true;
}

// A count of items of recordsEach records each.
bool ReadCount(TextReader& r, int64_t recordsEach, int32_t* out) {
    const uint32_t n = ReadU32(r);
    const int64_t records = int64_t(n) * recordsEach;
    if (n > uint64_t(kDsMaxValues) || records > Remaining(r) / 4 + r.spare) return false;
    *out = static_cast<int32_t>(n);
    return true;
}

// The text's length word (when fewer than 4 bytes are left, they are its low
// bytes), then as many of its bytes as are left.
void ReadText(TextReader& r, RValue* value) {
    uint8_t word[4] = {};
    r.s.Read(word, 4);
    const uint32_t length =
        uint32_t(word[0]) | uint32_t(word[1]) << 8 | uint32_t(word[2]) << 16 | uint32_t(word[3]) << 24;
    const int64_t present = std::min<int64_t>(length, Remaining(r));
    std::string text(size_t(present), '\0');
    if (present > 0) r.s.Read(text.data(), present);
    RValue_MakeString(value, text.c_str());
}

void WriteValueAt(MemoryStream* s, const RValue* value, int depth) {
    const uint32_t kind = value->kind & kRValueKindMask;
    const RValueKind k = value->Kind();
    // Deeper arrays (and cycles) are written as undefined, with a line on the
    // log so the loss is seen.
    if (k == RValueKind::Array && !ValueNesting_Admits(depth)) {
        g_LogConsole->Output("Attempting to WriteValue for an array nested deeper than %d\n", kValueNestingLimit);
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

bool ReadValueAt(RValue* value, TextReader& r, int mode, int depth);

// n records into a new one-dimensional array, itself at depth.
bool ReadArrayElements(RValue* value, TextReader& r, int mode, int depth, int32_t n) {
    if (!ValueNesting_Admits(depth)) return false;
    RefDynamicArrayOfRValue* array = RefArray_Create();
    value->kind = static_cast<uint32_t>(RValueKind::Array);
    value->array = array;
    if (n > 0 && !array->Grow(n)) return false;
    for (int32_t i = 0; i < n; ++i)
        if (!ReadValueAt(&array->items[i], r, mode, depth + 1)) return false;
    return true;
}

// n rows, each a length and that many records: an array of arrays.
bool ReadArrayRows(RValue* value, TextReader& r, int mode, int depth, int32_t rows) {
    if (!ValueNesting_Admits(depth)) return false;
    RefDynamicArrayOfRValue* array = RefArray_Create();
    value->kind = static_cast<uint32_t>(RValueKind::Array);
    value->array = array;
    if (rows > 0 && !array->Grow(rows)) return false;
    for (int32_t row = 0; row < rows; ++row) {
        int32_t n;
        if (!BeginRecord(r) || !ReadCount(r, 1, &n)) return false;
        if (!ReadArrayElements(&array->items[row], r, mode, depth + 1, n)) return false;
    }
    return true;
}

// The oldest texts carry no payload for these kinds: they keep the kind
// with a zero payload. Kinds that refer to an object would be left with
// none behind them, so they read as undefined.
bool ZeroPayloadIsSafe(RValueKind kind) {
    switch (kind) {
    case RValueKind::Bool:
    case RValueKind::Pointer:
    case RValueKind::Undefined:
    case RValueKind::Int32:
    case RValueKind::Int64:
    case RValueKind::Null:
        return true;
    default:
        return false;
    }
}

bool ReadValueAt(RValue* value, TextReader& r, int mode, int depth) {
    RValue_MakeUndefined(value);
    if (!BeginRecord(r)) return false;
    const uint32_t word = ReadU32(r);
    // Marks are never read back: a text cannot make a container own another.
    const uint32_t kind = word & kRValueKindMask;
    if (mode == kDsReadLegacy) {
        r.s.ReadReal();
        ReadText(r, value);
        return true;
    }
    switch (static_cast<RValueKind>(kind)) {
    case RValueKind::Real:
        value->kind = kind;
        value->real = r.s.ReadReal();
        return true;
    case RValueKind::String:
        ReadText(r, value);
        return true;
    case RValueKind::Array: {
        int32_t n;
        if (!ReadCount(r, 1, &n)) return false;
        if (mode == kDsReadCurrent) return ReadArrayElements(value, r, mode, depth, n);
        if (mode == kDsReadRows && n == 1) {
            int32_t m;
            if (!ReadCount(r, 1, &m)) return false;
            return ReadArrayElements(value, r, mode, depth, m);
        }
        return ReadArrayRows(value, r, mode, depth, n);
    }
    default:
        break;
    }
    if (mode == kDsReadOldest) {
        // Nothing more is read.
        if (ZeroPayloadIsSafe(static_cast<RValueKind>(kind))) {
            value->kind = kind;
            value->i64 = 0;
        }
        return true;
    }
    switch (static_cast<RValueKind>(kind)) {
    case RValueKind::Bool:
        value->kind = kind;
        value->real = r.s.ReadReal();
        return true;
    case RValueKind::Pointer:
        r.s.ReadInt64();
        // Addresses from another run mean nothing: pointers read back as null.
        value->kind = kind;
        value->ptr = nullptr;
        return true;
    case RValueKind::Undefined:
        return true;
    case RValueKind::Int32:
        value->kind = kind;
        value->i64 = 0;
        value->i32 = static_cast<int32_t>(ReadU32(r));
        return true;
    case RValueKind::Int64:
        value->kind = kind;
        value->i64 = r.s.ReadInt64();
        return true;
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
    bool Read(TextReader& r, int mode, int32_t n) {
        values.reserve(size_t(n));
        for (int32_t i = 0; i < n; ++i) {
            values.emplace_back();
            if (!ReadValueAt(&values.back(), r, mode, 0)) return false;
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

// Decodes text and reads the version word; false when the word is not one
// of base + 1 to base + 3.
bool OpenText(TextReader& r, const char* text, uint32_t base, uint32_t* version) {
    r.s.ConvertFromHex(text);
    r.spare = r.s.Size();
    *version = ReadU32(r);
    return *version >= base + 1 && *version <= base + 3;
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
    TextReader r;
    uint32_t version;
    if (!OpenText(r, text, 100, &version)) return false;
    int32_t n;
    ValueBatch batch;
    if (!ReadCount(r, 1, &n) || !batch.Read(r, ModeFor(version, legacy), n)) {
        Refused("ds_stack");
        return false;
    }
    stack->Clear();
    for (const RValue& v : batch.values)
        stack->Push(&v);
    return true;
}

bool DS_QueueReadText(CDS_Queue* queue, const char* text, bool legacy) {
    TextReader r;
    uint32_t version;
    if (!OpenText(r, text, 200, &version)) return false;
    const uint32_t tail = ReadU32(r), head = ReadU32(r);
    int32_t capacity;
    ValueBatch batch;
    // Slots between head and tail must lie within the storage.
    if (!ReadCount(r, 1, &capacity) || head > tail || tail > uint32_t(capacity) ||
        !batch.Read(r, ModeFor(version, legacy), capacity)) {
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
    TextReader r;
    uint32_t version;
    if (!OpenText(r, text, 300, &version)) return false;
    int32_t n;
    ValueBatch batch;
    if (!ReadCount(r, 1, &n) || !batch.Read(r, ModeFor(version, legacy), n)) {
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
    TextReader r;
    uint32_t version;
    if (!OpenText(r, text, 500, &version)) return false;
    const int mode = ModeFor(version, legacy);
    int32_t n;
    ValueBatch priorities, values;
    if (!ReadCount(r, 2, &n) || !priorities.Read(r, mode, n) || !values.Read(r, mode, n)) {
        Refused("ds_priority");
        return false;
    }
    priority->Clear();
    for (int32_t i = 0; i < n; ++i)
        priority->Add(&values.values[size_t(i)], &priorities.values[size_t(i)]);
    return true;
}

bool DS_GridReadText(CDS_Grid* grid, const char* text, bool legacy) {
    TextReader r;
    uint32_t version;
    if (!OpenText(r, text, 600, &version)) return false;
    const int32_t width = static_cast<int32_t>(ReadU32(r)), height = static_cast<int32_t>(ReadU32(r));
    const int64_t cells = width >= 1 && height >= 1 ? int64_t(width) * height : 0;
    ValueBatch batch;
    if (cells > kDsMaxValues || cells > Remaining(r) / 4 + r.spare ||
        !batch.Read(r, ModeFor(version, legacy), static_cast<int32_t>(cells))) {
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
    TextReader r;
    uint32_t version;
    if (!OpenText(r, text, 400, &version)) return false;
    const int mode = ModeFor(version, false);
    int32_t n;
    ValueBatch batch;
    if (!ReadCount(r, 2, &n) || !batch.Read(r, mode, n * 2)) {
        Refused("ds_map");
        return false;
    }
    for (int32_t i = 0; i < n; ++i)
        map->Add(&batch.values[size_t(2 * i)], &batch.values[size_t(2 * i + 1)]);
    return true;
}
