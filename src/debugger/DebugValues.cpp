/*
 * Encodes script values, arrays, data structures and buffers for debugger replies.
 * Debug_WriteValue is the common step: the container writers call it for each element, after
 * Debug_WritePageCount or their own header has announced how many follow. The three read commands
 * check the requested count against the bytes left, echo it, then answer entry by entry, so an id
 * or address that finds nothing still gets a reply in its place. Object addresses from a request
 * are used only after Debug_LiveObjects confirms them.
 */
#include "debugger/DebugValues.h"
#include "debugger/DebugPacket.h"
#include "core/base/Console.h"
#include "core/gc/GCObjectTable.h"
#include "core/object/Array.h"
#include "core/object/KXObjectBase.h"
#include "core/services/Instance.h"
#include "core/value/RValue.h"
#include "core/value/RefCountedString.h"
#include "data/buffer/Buffer.h"
#include "data/buffer/BufferTable.h"
#include "data/containers/DsCore.h"
#include "data/containers/DsGrid.h"
#include "data/containers/DsList.h"
#include "data/containers/DsMap.h"
#include "data/containers/DsSequence.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>

namespace {

constexpr int kPageLimit = 50;
// Counted in cells, not columns: a 20 by 20 grid is sent whole, a 21 by 20 one (420 cells) is not.
constexpr int kGridWholeLimit = 400;
constexpr int kBufferPage = 1024;

void WriteAddress(DebugWriter& out, const void* p) {
    out.U64(uint64_t(reinterpret_cast<uintptr_t>(p)));
}

void WriteList(DebugWriter& out, CDS_List* list, int start) {
    // A negative start passes through unchanged, because Debug_WritePageCount reads it as a
    // request for everything; only the element index is clamped to 0.
    const int count = Debug_WritePageCount(out, list->Size(), start);
    for (int i = 0; i < count; ++i) Debug_WriteValue(out, *list->GetItem(std::max(start, 0) + i));
}

void WriteMap(DebugWriter& out, CDS_Map* map, int start) {
    // Held until the function returns, covering both the count and the walk over the nodes that
    // must agree with it.
    DsLockScope lock;
    const int count = Debug_WritePageCount(out, map->Size(), start);
    if (count <= 0) return;
    DsMapNode* node = map->FindFirst();
    // Nodes can be reached only one after another, so a page starting at 100 first steps over 100
    // nodes.
    for (int i = 0; i < std::max(start, 0) && node; ++i) node = map->Next(node);
    for (int i = 0; i < count; ++i) {
        if (!node) {
            g_DebugConsole->Output("GetDSMap ERROR: mapSize=%d startIndex=%d count=%d\n", map->Size(), start, count);
            continue;
        }
        Debug_WriteValue(out, node->key);
        Debug_WriteValue(out, node->value);
        node = map->Next(node);
    }
}

void WriteStack(DebugWriter& out, CDS_Stack* stack, int start) {
    const int count = Debug_WritePageCount(out, stack->count, start);
    // Runs from the top of the stack down: with three items and start 0 the indices are 2, 1, 0.
    for (int i = 0; i < count; ++i) Debug_WriteValue(out, stack->items[stack->count - 1 - std::max(start, 0) - i]);
}

void WriteQueue(DebugWriter& out, CDS_Queue* queue, int start) {
    const int count = Debug_WritePageCount(out, queue->Size(), start);
    // Positions count from head, so start 0 is the item at the front of the queue and not slot 0
    // of the storage.
    for (int i = 0; i < count; ++i) Debug_WriteValue(out, queue->items[queue->head + std::max(start, 0) + i]);
}

void WritePriority(DebugWriter& out, CDS_Priority* priority, int start) {
    const int count = Debug_WritePageCount(out, priority->count, start);
    for (int i = 0; i < count; ++i) {
        const int at = std::max(start, 0) + i;
        Debug_WriteValue(out, priority->values[at]);
        const RValue& p = priority->priorities[at];
        // Priorities go out as a bare double without a kind word, unlike the value before them, so
        // integer priorities are converted first.
        out.F64(p.Kind() == RValueKind::Int32 ? double(p.i32) : p.Kind() == RValueKind::Int64 ? double(p.i64) : p.real);
    }
}

void WriteGrid(DebugWriter& out, CDS_Grid* grid, int start) {
    // A grid without cells is reported as 0 by 0, which also keeps Cell from being called on it.
    const int width = grid->cells ? grid->width : 0;
    const int height = grid->cells ? grid->height : 0;
    out.U32(uint32_t(width));
    out.U32(uint32_t(height));
    int first = 0, columns = 0;
    // For grids start selects a column: zero or more asks for that one column, negative for the
    // whole grid if it is small enough. Width and height are always sent, so a reader given no
    // columns can ask for them one at a time.
    if (start >= 0) {
        // A column past the width is refused: no column follows.
        first = start;
        columns = start < width ? 1 : 0;
    } else {
        // Widened to 64 bits so that the product of two large sides cannot overflow int.
        columns = int64_t(width) * height <= kGridWholeLimit ? width : 0;
    }
    out.U32(uint32_t(columns));
    for (int x = first; x < first + columns; ++x)
        for (int y = 0; y < height; ++y) Debug_WriteValue(out, *grid->Cell(x, y));
}

} // namespace

// Takes a fresh snapshot of the collector's table, skipping empty entries. It holds addresses only
// and keeps nothing alive, so it is good just for the request that built it.
std::unordered_set<const void*> Debug_LiveObjects() {
    std::unordered_set<const void*> live;
    for (int i = 0; i < g_GCObjectTable.capacity; ++i)
        if (KXObjectBase* o = g_GCObjectTable.At(i)) live.insert(o);
    return live;
}

void Debug_WriteString(DebugWriter& out, const char* text) {
    out.String(text ? text : "<null>");
}

void Debug_WriteShortString(DebugWriter& out, const char* text) {
    if (!text) text = "<null>";
    const size_t length = std::strlen(text);
    if (length < 255) {
        out.String(text);
        return;
    }
    // The length word includes the closing NUL, hence 256 for 255 bytes of text. A text of 254
    // bytes takes the path above and announces 255.
    out.U32(256);
    out.Bytes(text, 255);
    out.U8(0);
}

void Debug_WriteValue(DebugWriter& out, const RValue& value) {
    out.U32(value.kind);
    // The kind word is sent in full, but its top four bits are masked off for the choice of
    // payload, so a value with those bits set is still written by its basic kind. Kinds without a
    // case send the kind word alone.
    switch (value.kind & 0x0FFFFFFFu) {
    case uint32_t(RValueKind::Real):
    case uint32_t(RValueKind::Bool): out.F64(value.real); break;
    case uint32_t(RValueKind::String): Debug_WriteString(out, value.str ? value.str->Text() : nullptr); break;
    case uint32_t(RValueKind::Array):
    // Only the address is sent; the peer asks for an array's contents separately, through
    // Debug_ReadArrays. This also keeps nested or self-containing arrays from recursing.
    case uint32_t(RValueKind::Pointer): WriteAddress(out, value.ptr); break;
    case uint32_t(RValueKind::Object):
        WriteAddress(out, value.obj);
        out.S32(value.obj ? value.obj->objectKind : 0);
        break;
    case uint32_t(RValueKind::Int32): out.S32(value.i32); break;
    case uint32_t(RValueKind::Int64): out.U64(uint64_t(value.i64)); break;
    default: break;
    }
}

void Debug_WriteInstanceRef(DebugWriter& out, KXObjectBase* object) {
    if (object && object->objectKind == kObjectKindInstance) {
        out.U32(uint32_t(static_cast<CInstance*>(object)->id));
        return;
    }
    // All ones in place of an id tells the reader that a full value follows: the object's, or an
    // unset one for null. An instance is the id word alone.
    out.U32(0xFFFFFFFFu);
    RValue value{};
    value.flags = 0;
    if (object) {
        value.kind = uint32_t(RValueKind::Object);
        value.obj = object;
    } else {
        value.kind = uint32_t(RValueKind::Unset);
    }
    Debug_WriteValue(out, value);
}

int Debug_WritePageCount(DebugWriter& out, int total, int start) {
    out.U32(uint32_t(total));
    int count;
    if (start >= 0) {
        // A page from start: 120 entries with start 100 give 20, and with start 0 give 50.
        count = std::min(total - start, kPageLimit);
    } else {
        // A negative start wants everything or nothing: 50 entries are all sent, while 51 give 0,
        // leaving the reader with the total so that it can ask page by page.
        count = total <= kPageLimit ? total : 0;
    }
    out.U32(uint32_t(count));
    return count;
}

void Debug_ReadArrays(DebugWriter& out, DebugReader& request) {
    const uint32_t count = request.U32();
    // Each entry is an address and a start.
    if (request.Failed() || count > request.Left() / 12) {
        request.Fail();
        return;
    }
    const std::unordered_set<const void*> live = Debug_LiveObjects();
    out.U32(count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t address = request.U64();
        // The start is read to keep the reader aligned with the next entry, but not used: the
        // array is sent whole, with 0 as its start below.
        request.S32();
        const void* pointer = reinterpret_cast<const void*>(uintptr_t(address));
        out.U64(address);
        auto* array = live.count(pointer)
                          ? static_cast<RefDynamicArrayOfRValue*>(static_cast<KXObjectBase*>(const_cast<void*>(pointer)))
                          : nullptr;
        // The address must be known live before its kind can be read, and a live object of another
        // kind is treated like an unknown address.
        if (array && array->objectKind != kObjectKindArray) array = nullptr;
        // A foreign or stale address reads as an empty array.
        const int length = array && array->items ? array->length : 0;
        out.U32(uint32_t(length));
        out.U32(0);
        out.U32(uint32_t(length));
        for (int e = 0; e < length; ++e) Debug_WriteValue(out, array->items[e]);
    }
}

void Debug_ReadDataStructures(DebugWriter& out, DebugReader& request) {
    const uint32_t count = request.U32();
    if (request.Failed() || count > request.Left() / 12) {
        request.Fail();
        return;
    }
    out.U32(count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t kind = request.U32();
        const int id = int(request.U32());
        int start = request.S32();
        out.U32(kind);
        out.U32(uint32_t(id));
        // The start is echoed clamped, so -1 comes back as 0, while the writers below still get
        // the negative value and its meaning.
        out.U32(uint32_t(std::max(start, 0)));
        switch (kind) {
        case 0:
            if (CDS_List* l = DS_FindList(id)) WriteList(out, l, start);
            else out.U32(0xFFFFFFFFu);
            break;
        case 1:
            if (CDS_Map* m = DS_FindMap(id)) WriteMap(out, m, start);
            else out.U32(0xFFFFFFFFu);
            break;
        case 2:
            if (CDS_Stack* s = DS_FindStack(id)) WriteStack(out, s, start);
            else out.U32(0xFFFFFFFFu);
            break;
        case 3:
            if (CDS_Queue* q = DS_FindQueue(id)) WriteQueue(out, q, start);
            else out.U32(0xFFFFFFFFu);
            break;
        case 4:
            if (CDS_Priority* p = DS_FindPriority(id)) WritePriority(out, p, start);
            else out.U32(0xFFFFFFFFu);
            break;
        case 5:
            if (CDS_Grid* g = DS_FindGrid(id)) WriteGrid(out, g, start);
            else out.U32(0xFFFFFFFFu);
            break;
        default: break;
        }
    }
}

void Debug_ReadBuffers(DebugWriter& out, DebugReader& request) {
    const int32_t count = request.S32();
    if (request.Failed() || count < 0 || size_t(count) > request.Left() / 8) {
        request.Fail();
        return;
    }
    out.U32(uint32_t(count));
    for (int32_t i = 0; i < count; ++i) {
        const int32_t id = request.S32();
        const uint32_t page = request.U32();
        out.U32(uint32_t(id));
        IBuffer* buffer = Buffer_Get(id);
        if (!buffer) {
            out.U32(0xFFFFFFFFu);
            continue;
        }
        const int64_t size = buffer->size;
        // A page number can be anything up to 2^32 - 1, so the offset is computed in 64 bits.
        int64_t offset = int64_t(page) * kBufferPage;
        // A page past the end falls back to the last one: for 2500 bytes, page 9 asks for offset
        // 9216 and gets 2048, with 452 bytes to send. The offset actually used is sent back, so
        // the reader can see the change.
        if (offset >= size) offset = size > 0 ? ((size - 1) / kBufferPage) * kBufferPage : 0;
        const int64_t length = std::clamp<int64_t>(size - offset, 0, kBufferPage);
        out.U32(uint32_t(size));
        out.U32(uint32_t(buffer->type));
        out.U32(uint32_t(buffer->alignment));
        out.U32(uint32_t(buffer->seekPosition));
        out.U32(uint32_t(offset));
        out.U32(uint32_t(length));
        if (length > 0 && buffer->data) out.Bytes(buffer->data + offset, size_t(length));
    }
}
