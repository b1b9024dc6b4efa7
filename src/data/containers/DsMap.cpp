/*
 * Implements a map from values to values on two linked structures, together with the script
 * built-ins that reach maps by integer id. Each entry hangs in a bucket list, which fixes the
 * iteration order, and also in an open-addressed index keyed by the full 32-bit hash, which serves
 * lookups; insertion, removal and clearing must keep both in step with count. A built-in takes
 * DsMutex, turns its first argument into a map, and passes the remaining arguments to the map's
 * methods. Those methods and the destroy functions take the same lock again, so it has to be
 * re-entrant. Maps created for an event are held at the current event depth and destroyed when
 * that depth is released.
 */
#include "data/containers/DsMap.h"

#include "core/base/Crc32.h"
#include "core/code/ArgumentReaders.h"
#include "core/code/BuiltinRegistry.h"
#include "core/code/VariableSlot.h"
#include "core/error/RuntimeError.h"
#include "core/gc/GarbageCollector.h"
#include "core/memory/MemoryManager.h"
#include "core/memory/Quarantine.h"
#include "core/object/Array.h"
#include "core/value/RefCountedString.h"
#include "core/value/ValueConversion.h"
#include "data/containers/DsList.h"
#include "data/containers/DsResults.h"
#include "data/containers/DsTextForm.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace {

// The CRC of Common_CRC32 (reflected 0xEDB88320, start 0xFFFFFFFF, no final
// inversion) for the 8 bytes of a double, eight bytes per step: numeric keys
// are hashed on every lookup.
struct Crc8Tables {
    uint32_t t[8][256];
    Crc8Tables() {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            // One round per bit of the byte. For i = 128 the first seven rounds only shift,
            // leaving 1, and the eighth gives 0xEDB88320.
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[0][i] = c;
        }
        // t[k][i] is the CRC contribution of byte i followed by k zero bytes, built by pushing one
        // more zero byte through t[k - 1][i]. Table k - 1 must be complete before table k is
        // started.
        for (int k = 1; k < 8; ++k)
            for (uint32_t i = 0; i < 256; ++i)
                t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xff];
    }
};
// Filled by a constructor at startup, so a static initialiser in another source file that hashes a
// number has no guaranteed order against it.
const Crc8Tables s_crc8;

uint32_t CrcOfDouble(double d) {
    uint8_t b[8];
    std::memcpy(b, &d, sizeof b);
    // The start value is folded into the first four bytes, assembled lowest byte first. The last
    // four enter the lookup unchanged, because the running CRC has only 32 bits to mix in.
    const uint32_t c =
        0xFFFFFFFFu ^ (uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24);
    const auto& t = s_crc8.t;
    // Each byte uses the table for the number of bytes after it: b[0] is followed by seven, so it
    // takes t[7], and b[7], the last, takes t[0].
    return t[7][c & 0xff] ^ t[6][(c >> 8) & 0xff] ^ t[5][(c >> 16) & 0xff] ^ t[4][c >> 24] ^ t[3][b[4]] ^
           t[2][b[5]] ^ t[1][b[6]] ^ t[0][b[7]];
}

bool IsRealOrBool(const RValue* v) {
    const RValueKind k = v->Kind();
    return k == RValueKind::Real || k == RValueKind::Bool;
}

// DS_Compare(a, b) == 0 with the common pair of two numbers done inline.
bool KeysEqual(const RValue* a, const RValue* b) {
    // Both kinds keep their number in the real field, so they can be subtracted directly. A NaN
    // key leaves d as NaN, the final comparison is false, and the key matches nothing, itself
    // included.
    if (IsRealOrBool(a) && IsRealOrBool(b)) {
        double d = a->real - b->real;
        if (std::isnan(d) && std::isinf(a->real) && std::isinf(b->real)) d = 0; // same-signed infinities
        return std::fabs(d) <= g_DsPrecision;
    }
    return DS_Compare(a, b) == 0;
}

// Index slots hold at most this share of distinct hashes (in eighths).
constexpr size_t kIndexLoadEighths = 5;

// Bucket arrays of the default size from destroyed maps, every bucket empty
// again: an event's map (a step may make hundreds) takes one instead of
// allocating and clearing 4 KiB. Guarded by DsMutex.
constexpr int kKeptBucketArraysMax = 256;
// Used as a stack: slots below s_keptBucketArrayCount own an array, and those at or above it hold
// stale pointers that must not be read.
void* s_keptBucketArrays[kKeptBucketArraysMax];
int s_keptBucketArrayCount = 0;

} // namespace

void* CDS_Map::operator new(size_t size) {
    void* p = MemoryManager::Alloc(size, __FILE__, __LINE__, false);
    if (!p) DS_OutOfMemory();
    return p;
}

void CDS_Map::operator delete(void* p) {
    MemoryManager::Free(p);
}

CDS_Map::CDS_Map(int bucketCount) {
    // The count is clamped but not rounded to a power of two. A request for 6 gives mask 5, and
    // hash & 5 can pick only buckets 0, 1, 4 and 5, still inside the array. Lookups go through the
    // index, so the bucket count shapes iteration order and the cost of walking, not the cost of
    // Find.
    if (bucketCount < 1) bucketCount = 1;
    if (bucketCount > kMaxBuckets) bucketCount = kMaxBuckets;
    mask = bucketCount - 1;
    // Only default-sized arrays are pooled, so a popped one fits without a size check. The lock is
    // taken here because DS_MapCreate constructs the map before DS_MapAdopt locks.
    if (bucketCount == kDefaultBuckets) {
        DsLockScope lock;
        if (s_keptBucketArrayCount > 0) {
            m_buckets = static_cast<Bucket*>(s_keptBucketArrays[--s_keptBucketArrayCount]);
            return;
        }
    }
    // Nothing here fills the buckets, so the memory has to arrive zeroed: a null head and tail is
    // what marks a bucket as empty.
    m_buckets = static_cast<Bucket*>(
        MemoryManager::Alloc(sizeof(Bucket) * size_t(bucketCount), __FILE__, __LINE__, true));
}

CDS_Map::~CDS_Map() {
    // Clearing empties every bucket: a default-sized array is kept as it is.
    // A map emptied already (destroyed through the cascade) is not walked again.
    if (count > 0) Clear();
    // Held back, the array goes to the allocator, which holds it off limits.
    if (m_buckets && mask + 1 == kDefaultBuckets && !MemoryQuarantine_On()) {
        DsLockScope lock;
        if (s_keptBucketArrayCount < kKeptBucketArraysMax) {
            s_keptBucketArrays[s_keptBucketArrayCount++] = m_buckets;
            // The pool owns the array now, and clearing the member keeps the Free below from
            // releasing it. When the pool is full the member stays set and the array is freed
            // normally.
            m_buckets = nullptr;
        }
    }
    MemoryManager::Free(m_buckets);
    MemoryManager::Free(m_index);
    // Needed even when Clear was skipped: Delete can empty a map without releasing its proxy.
    DS_ReleaseProxy(proxy);
}

// Keys that are to find each other must hash alike. Int32, Int64 and Bool are therefore hashed as
// doubles, so an Int32 3 reaches an entry stored under Real 3.0. Keys that merely share a hash are
// told apart later by KeysEqual.
uint32_t CDS_Map::KeyHash(const RValue* key) {
    switch (key->Kind()) {
    case RValueKind::Real:
        return CrcOfDouble(key->real);
    case RValueKind::String: {
        // A null string object and null text both hash as the empty string.
        const char* text = key->str ? key->str->RawText() : nullptr;
        return Common_CRC32String(text ? text : "");
    }
    case RValueKind::Array:
    case RValueKind::Pointer:
    case RValueKind::Vec3:
    case RValueKind::Object:
    case RValueKind::Vec4:
    case RValueKind::Matrix:
    case RValueKind::Accessor: {
        // Only the low 32 bits of the address are hashed. Two addresses that differ only above
        // them share a hash and end up in one chain.
        const uint32_t low = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(key->ptr));
        return Common_CRC32(&low, sizeof low);
    }
    case RValueKind::Undefined:
    case RValueKind::Unset:
        return 0;
    case RValueKind::Int32:
        return CrcOfDouble(static_cast<double>(key->i32));
    // Large integers lose low bits in the conversion: 2^53 and 2^53 + 1 become the same double and
    // so get the same hash.
    case RValueKind::Int64:
        return CrcOfDouble(static_cast<double>(key->i64));
    case RValueKind::Bool:
        return CrcOfDouble(key->real);
    case RValueKind::Null:
        return CrcOfDouble(0.0);
    case RValueKind::Iterator:
        return CrcOfDouble(static_cast<double>(key->i32));
    }
    return 0;
}

// --- Hash index --------------------------------------------------------------

size_t CDS_Map::IndexFind(uint32_t hash) const {
    // Returns the slot holding this hash, or the empty slot where it belongs, by linear probing.
    // The index must exist and have at least one empty slot, or the loop would not end; the load
    // limit in IndexAdd ensures that. With 16 slots, hashes 1 and 17 both start at slot 1, so the
    // second one stored lands in slot 2.
    size_t slot = (hash * 0x9E3779B1u) & m_indexMask;
    while (m_index[slot].first && m_index[slot].hash != hash)
        slot = (slot + 1) & m_indexMask;
    return slot;
}

bool CDS_Map::IndexGrow() {
    // Sizes start at 16 and double, staying powers of two so that m_indexMask can replace a
    // modulo.
    const size_t newSize = m_index ? (m_indexMask + 1) * 2 : 16;
    auto* fresh =
        static_cast<IndexSlot*>(MemoryManager::Alloc(sizeof(IndexSlot) * newSize, __FILE__, __LINE__, true));
    // Returning before any member has changed leaves the old index usable.
    if (!fresh) return false;
    IndexSlot* old = m_index;
    const size_t oldSize = old ? m_indexMask + 1 : 0;
    // The new table must be installed before the loop, because IndexFind probes m_index with
    // m_indexMask. Slots move whole, taking their chains along, so no node is touched and
    // m_indexUsed stays the same.
    m_index = fresh;
    m_indexMask = newSize - 1;
    for (size_t i = 0; i < oldSize; ++i)
        if (old[i].first) m_index[IndexFind(old[i].hash)] = old[i];
    MemoryManager::Free(old);
    return true;
}

void CDS_Map::IndexAdd(DsMapNode* node) {
    node->sameHashNext = nullptr;
    // The index grows when one more distinct hash would pass five eighths. With 16 slots the tenth
    // gives 80 > 80, which is false, and the eleventh gives 88 > 80, so the table doubles to 32.
    // The test runs before the hash is looked up, so a hash already present can trigger it too.
    if (!m_index || (m_indexUsed + 1) * 8 > (m_indexMask + 1) * kIndexLoadEighths) {
        if (!IndexGrow()) DS_OutOfMemory();
    }
    IndexSlot& slot = m_index[IndexFind(node->hash)];
    if (!slot.first) {
        slot.first = node;
        slot.hash = node->hash;
        // Counts occupied slots, meaning distinct hashes; nodes joining an existing chain do not
        // add to it.
        ++m_indexUsed;
        return;
    }
    // Same hash, same bucket: the new node is the chain's newest.
    DsMapNode* last = slot.first;
    // Appending at the end keeps a chain in insertion order, so when two nodes have equal keys
    // FindHashed returns the older.
    while (last->sameHashNext)
        last = last->sameHashNext;
    last->sameHashNext = node;
}

// Takes a node out of the index only; bucket links and count are left to Unlink. The node must
// currently be indexed under its stored hash.
void CDS_Map::IndexRemove(DsMapNode* node) {
    size_t slot = IndexFind(node->hash);
    IndexSlot& entry = m_index[slot];
    // The node is further down its chain, so the slot keeps its first node and remains occupied.
    if (entry.first != node) {
        DsMapNode* p = entry.first;
        while (p && p->sameHashNext != node)
            p = p->sameHashNext;
        if (p) p->sameHashNext = node->sameHashNext;
        return;
    }
    // Others share the hash: the next one becomes the slot's first node, and the slot count is
    // unchanged.
    if (node->sameHashNext) {
        entry.first = node->sameHashNext;
        return;
    }
    // Backward-shift deletion keeps every probe run unbroken.
    --m_indexUsed;
    size_t hole = slot;
    size_t next = (hole + 1) & m_indexMask;
    while (m_index[next].first) {
        const size_t home = (m_index[next].hash * 0x9E3779B1u) & m_indexMask;
        // A later slot may fill the hole only if its home is not past the hole, measured around
        // the wrap. With hashes 1 and 17 in slots 1 and 2, removing 1 gives 1 >= 1, so 17 moves
        // back to slot 1. A hash 2 sitting in its own slot 2 gives 0 >= 1 and stays, since a probe
        // for it starts there.
        if (((next - home) & m_indexMask) >= ((next - hole) & m_indexMask)) {
            m_index[hole] = m_index[next];
            hole = next;
        }
        next = (next + 1) & m_indexMask;
    }
    // After the shifts the hole has moved to the end of the run; emptying it stops later probes
    // there.
    m_index[hole].first = nullptr;
    m_index[hole].hash = 0;
}

// --- Entries -----------------------------------------------------------------

DsMapNode* CDS_Map::NewNode(uint32_t hash, const RValue* key, const RValue* value) {
    // Adds without looking for a duplicate, so callers must have ruled one out. They must also
    // have created the proxy first if the key or value needs one, because it is handed to
    // DS_StoreValue here.
    auto* node = static_cast<DsMapNode*>(MemoryManager::Alloc(sizeof(DsMapNode), __FILE__, __LINE__, true));
    if (!node) DS_OutOfMemory();
    node->hash = hash;
    // Both fields become valid values before DS_StoreValue writes over them.
    RValue_MakeUndefined(&node->key);
    RValue_MakeUndefined(&node->value);
    DS_StoreValue(&node->key, key, proxy);
    DS_StoreValue(&node->value, value, proxy);
    Bucket& b = m_buckets[hash & uint32_t(mask)];
    // Joining at the tail keeps each bucket in insertion order, which FindFirst and Next expose as
    // iteration order.
    node->prev = b.tail;
    node->next = nullptr;
    if (b.tail)
        b.tail->next = node;
    else
        b.head = node;
    b.tail = node;
    IndexAdd(node);
    ++count;
    return node;
}

// Detaches the node from both structures without freeing it; the caller then owns it. The bucket
// is found from the stored hash, so that hash must not change while the node is linked.
void CDS_Map::Unlink(DsMapNode* node) {
    IndexRemove(node);
    Bucket& b = m_buckets[node->hash & uint32_t(mask)];
    if (node->prev)
        node->prev->next = node->next;
    else
        b.head = node->next;
    if (node->next)
        node->next->prev = node->prev;
    else
        b.tail = node->prev;
    --count;
}

DsMapNode* CDS_Map::Find(const RValue* key) {
    return FindHashed(key, KeyHash(key));
}

DsMapNode* CDS_Map::FindHashed(const RValue* key, uint32_t hash) {
    // There is no index before the first insertion or after FreeAllNodes, and IndexFind must not
    // run without one.
    if (!m_index) return nullptr;
    // The hash must be KeyHash(key). For an unknown hash this is an empty slot whose first is
    // null, so the loop does not run. Keys stored under another hash are not compared, however
    // close their numbers are.
    const IndexSlot& slot = m_index[IndexFind(hash)];
    for (DsMapNode* node = slot.first; node; node = node->sameHashNext)
        if (KeysEqual(&node->key, key)) return node;
    return nullptr;
}

bool CDS_Map::Add(const RValue* key, const RValue* value) {
    return AddHashed(key, KeyHash(key), value);
}

// An existing key keeps its value and the call returns false; Set and Replace are the ones that
// overwrite.
bool CDS_Map::AddHashed(const RValue* key, uint32_t hash, const RValue* value) {
    if (FindHashed(key, hash)) return false;
    if (!proxy && (DS_ValueNeedsProxy(key) || DS_ValueNeedsProxy(value)))
        DS_MakeProxy(proxy, kDsKindMap, this);
    NewNode(hash, key, value);
    return true;
}

// For callers that know the key is absent. A duplicate would be counted and iterated, but Find
// would return the older node until that one is deleted.
void CDS_Map::AppendUnchecked(const RValue* key, const RValue* value) {
    if (!proxy && (DS_ValueNeedsProxy(key) || DS_ValueNeedsProxy(value)))
        DS_MakeProxy(proxy, kDsKindMap, this);
    NewNode(KeyHash(key), key, value);
}

// Inserts or overwrites. When out is given it receives the previous value of an existing key, or
// the new value when the key was absent.
void CDS_Map::Set(const RValue* key, const RValue* value, RValue* out) {
    if (!proxy && (DS_ValueNeedsProxy(key) || DS_ValueNeedsProxy(value)))
        DS_MakeProxy(proxy, kDsKindMap, this);
    const uint32_t hash = KeyHash(key);
    if (DsMapNode* node = FindHashed(key, hash)) {
        // Must come before the stores below, which overwrite the old value.
        if (out) out->CopyFrom(&node->value);
        // The key is replaced too, so its kind can change, for example from Int32 3 to Real 3. The
        // node was found by this same hash, so it stays in the right bucket and index chain.
        DS_StoreValue(&node->key, key, proxy);
        DS_StoreValue(&node->value, value, proxy);
        return;
    }
    if (out) out->CopyFrom(value);
    NewNode(hash, key, value);
}

// Returns whether the key existed, but stores the value either way: a missing key is added and
// false is returned. Unlike Set, it leaves the stored key as it was.
bool CDS_Map::Replace(const RValue* key, const RValue* value) {
    if (DsMapNode* node = Find(key)) {
        DS_EnsureProxy(proxy, kDsKindMap, this, value);
        DS_StoreValue(&node->value, value, proxy);
        return true;
    }
    Add(key, value);
    return false;
}

void CDS_Map::Delete(const RValue* key) {
    DsMapNode* node = Find(key);
    if (!node) return;
    // The node is unlinked before its key is freed, while both structures are still intact. Unlike
    // Clear, this does not call DS_CascadeValue on the removed value.
    Unlink(node);
    node->key.Free();
    node->value.Free();
    MemoryManager::Free(node);
}

// Iteration goes through ascending buckets and, inside each, in insertion order. The same entries
// can therefore come out in a different order from a map with another bucket count.
DsMapNode* CDS_Map::FindFirst() const {
    for (int b = 0; b <= mask; ++b)
        if (m_buckets[b].head) return m_buckets[b].head;
    return nullptr;
}

DsMapNode* CDS_Map::FindLast() const {
    for (int b = mask; b >= 0; --b)
        if (m_buckets[b].tail) return m_buckets[b].tail;
    return nullptr;
}

// Resumes from the node's own links and hash without a search, so the node must still be in the
// map.
DsMapNode* CDS_Map::Next(const DsMapNode* node) const {
    if (node->next) return node->next;
    for (int b = int(node->hash & uint32_t(mask)) + 1; b <= mask; ++b)
        if (m_buckets[b].head) return m_buckets[b].head;
    return nullptr;
}

// Walks the map with DS_Compare instead of using the index, so each call is linear: stepping
// through 1000 keys this way costs about 500,000 comparisons. Null means either that the key is
// absent or that it is the last one.
DsMapNode* CDS_Map::FindNext(const RValue* key) const {
    for (DsMapNode* node = FindFirst(); node; node = Next(node))
        if (DS_Compare(key, &node->key) == 0) return Next(node);
    return nullptr;
}

// Null means either that the key is absent or that it is the first one.
DsMapNode* CDS_Map::FindPrevious(const RValue* key) const {
    DsMapNode* previous = nullptr;
    for (DsMapNode* node = FindFirst(); node; node = Next(node)) {
        if (DS_Compare(key, &node->key) == 0) return previous;
        previous = node;
    }
    return nullptr;
}

void CDS_Map::FreeAllNodes(bool cascade) {
    // Every chain is detached first, in iteration order, so whatever a
    // cascade reaches sees this map already empty.
    DsMapNode* all = nullptr;
    DsMapNode** link = &all;
    auto detach = [&](Bucket& bucket) {
        if (!bucket.head) return;
        *link = bucket.head;
        // link now points at the tail's next field, which is null, so the joined list is
        // terminated at every stage. It must be taken before the bucket's tail is cleared.
        link = &bucket.tail->next;
        bucket.head = bucket.tail = nullptr;
    };
    constexpr int kFewEntries = 32;
    // With 256 buckets, 31 entries give 248 < 256 and take the short route, while 32 give 256 and
    // walk every bucket. An occupied index slot has at least one node, so n cannot pass count and
    // used cannot overflow.
    if (count > 0 && m_index && count <= kFewEntries && size_t(count) * 8 < size_t(mask) + 1) {
        // A few entries in many buckets (an event's map): their buckets,
        // taken from the index in ascending order, instead of every bucket.
        int used[kFewEntries * 2];
        int n = 0;
        for (size_t i = 0; i <= m_indexMask && n < kFewEntries * 2; ++i)
            if (m_index[i].first) {
                const int b = int(m_index[i].hash & uint32_t(mask));
                int at = n++;
                // Insertion sort puts the buckets in ascending order. It also brings equal numbers
                // together, from different hashes falling in one bucket, so the loop below can
                // skip repeats.
                for (; at > 0 && used[at - 1] > b; --at)
                    used[at] = used[at - 1];
                used[at] = b;
            }
        for (int i = 0; i < n; ++i)
            if (i == 0 || used[i] != used[i - 1]) detach(m_buckets[used[i]]);
    } else if (count > 0) {
        for (int b = 0; b <= mask; ++b)
            detach(m_buckets[b]);
    }
    // Count and index are reset before any value is released; otherwise a cascade that came back
    // to this map could find nodes about to be freed.
    count = 0;
    MemoryManager::Free(m_index);
    m_index = nullptr;
    m_indexMask = 0;
    m_indexUsed = 0;
    while (all) {
        DsMapNode* node = all;
        // The next pointer is read before the node is freed. Only values are cascaded; keys are
        // simply released.
        all = node->next;
        if (cascade) DS_CascadeValue(&node->value);
        node->value.Free();
        node->key.Free();
        MemoryManager::Free(node);
    }
}

void CDS_Map::Clear() {
    DsLockScope lock;
    DsCascadeScope cascade;
    // Stamped before anything is released, so a nested value that leads back to this map does not
    // get it destroyed during its own clearing.
    stamp = cascade.Epoch();
    FreeAllNodes(true);
    DS_ReleaseProxy(proxy);
}

void CDS_Map::CopyFrom(CDS_Map* source) {
    // Copying a map onto itself would otherwise free the entries it is about to read.
    if (source == this) return;
    DsLockScope lock;
    {
        DsCascadeScope cascade;
        source->stamp = cascade.Epoch(); // the old values must not destroy the source
        stamp = cascade.Epoch();
        FreeAllNodes(true);
    }
    // Created before the nodes, since NewNode passes the proxy on as each key and value is stored.
    if (source->proxy) DS_MakeProxy(proxy, kDsKindMap, this);
    for (DsMapNode* node = source->FindFirst(); node; node = source->Next(node)) {
        // The stored hash depends only on the key, so it is reused, and no duplicate check is made
        // for the source's keys. This map keeps its own bucket count, so its iteration order can
        // differ from the source's.
        DsMapNode* copy = NewNode(node->hash, &node->key, &node->value);
        copy->value.kind &= ~kDsMarkByte; // one owner per nested container
    }
}

bool CDS_Map::AddRealOrString(const char* key, double real, const char* text) {
    RValue k;
    RValue_MakeUndefined(&k);
    RValue_MakeString(&k, key);
    const bool added = AddRealOrStringHashed(&k, KeyHash(&k), real, text);
    k.Free();
    return added;
}

// A non-null text makes a string value and real is ignored; otherwise the value is a Real. The
// hash must be KeyHash(key), or later lookups will miss the entry.
bool CDS_Map::AddRealOrStringHashed(const RValue* key, uint32_t hash, double real, const char* text) {
    RValue v;
    RValue_MakeUndefined(&v);
    if (text)
        RValue_MakeString(&v, text);
    else
        v.real = real, v.kind = static_cast<uint32_t>(RValueKind::Real);
    const bool added = AddHashed(key, hash, &v);
    v.Free();
    return added;
}

void DS_MapMarkValues(CDS_Map* map) {
    for (DsMapNode* node = map->FindFirst(); node; node = map->Next(node)) {
        // Keys are marked as well as values, because arrays and objects can serve as keys.
        GC_MarkValueGray(&node->key);
        GC_MarkValueGray(&node->value);
    }
}

// Takes ownership of the map. If no id can be had the map is deleted and -1 returned, so the
// caller must not use its pointer afterwards.
int DS_MapAdopt(CDS_Map* map) {
    DsLockScope lock;
    const int id = DS_AllocMapIndex();
    if (id < 0) {
        delete map;
        return -1;
    }
    DS_Table(kDsKindMap).entries[id] = map;
    return id;
}

int DS_MapCreate(int bucketCount) {
    return DS_MapAdopt(new CDS_Map(bucketCount));
}

namespace {
// The maps events hold (an event's own, a reply's headers), each with the
// depth of the event that holds it, guarded by DsMutex; one the game
// destroys during the event leaves the list.
struct EventMapHold {
    int id;
    int depth;
};
std::vector<EventMapHold> s_eventMapHolds;
int s_eventDepth = 0;
} // namespace

void DS_MapDestroyById(int id) {
    DsLockScope lock;
    CDS_Map* map = DS_FindMap(id);
    if (!map) return;
    // The hold goes before the map does; left behind, it would make the event's release act on
    // whatever map had that id by then.
    std::erase_if(s_eventMapHolds, [id](const EventMapHold& hold) { return hold.id == id; });
    DS_DestroyThroughCascade(map, kDsKindMap, id);
}

void DS_MapBeginEventHold() {
    DsLockScope lock;
    // Pairs with DS_MapReleaseEventHold. If an outer event holds map 5 at depth 1 and a nested one
    // holds map 7 at depth 2, the inner release destroys 7 and map 5 stays until the outer
    // release.
    ++s_eventDepth;
}

void DS_MapHoldForEvent(int id) {
    if (id < 0) return;
    DsLockScope lock;
    s_eventMapHolds.push_back({id, s_eventDepth});
}

void DS_MapReleaseEventHold() {
    DsLockScope lock;
    // Ids are gathered first because DS_MapDestroyById erases from s_eventMapHolds itself, which
    // must not happen while the vector is being filtered.
    std::vector<int> held;
    std::erase_if(s_eventMapHolds, [&held](const EventMapHold& hold) {
        if (hold.depth < s_eventDepth) return false;
        held.push_back(hold.id);
        return true;
    });
    // The guard keeps an unmatched release from taking the depth below zero.
    if (s_eventDepth > 0) --s_eventDepth;
    for (const int id : held)
        DS_MapDestroyById(id);
}

// --- Built-ins ---------------------------------------------------------------

namespace {

// Reports an unknown id and returns null, so callers must test the result before going on. They
// hold DsMutex across both the lookup and the use of the pointer.
CDS_Map* MapArg(int argc, RValue* args) {
    const int id = Arg_GetInt32(args, argc, 0);
    CDS_Map* map = DS_FindMap(id);
    if (!map) Error_Report("%s", kDsNoSuchIndex);
    return map;
}

// An argument the caller did not pass reads as undefined.
const RValue* MapValueArg(int argc, RValue* args, int index) {
    // One shared value stands for every absent argument, so it must not be written to.
    static RValue none = {{0}, 0, static_cast<uint32_t>(RValueKind::Undefined)};
    return index < argc ? &args[index] : &none;
}

bool KeyAllowed(const RValue* key) {
    switch (key->Kind()) {
    case RValueKind::Real:
    case RValueKind::String:
    case RValueKind::Array:
    case RValueKind::Pointer:
    case RValueKind::Undefined:
    case RValueKind::Int32:
    case RValueKind::Int64:
    case RValueKind::Bool:
        return true;
    case RValueKind::Object:
        // A null object is accepted as a key; an object that is a script reference is refused.
        return !key->obj || key->obj->objectKind != kObjectKindScriptRef;
    default:
        return false;
    }
}

// Shared by the three set built-ins, which take the lock themselves. The key kind is checked here
// only; ds_map_add and ds_map_replace go straight to the map without it.
void MapSetCommon(RValue* out, int argc, RValue* args) {
    CDS_Map* map = MapArg(argc, args);
    if (!map) return;
    const RValue* key = MapValueArg(argc, args, 1);
    if (!KeyAllowed(key)) {
        Error_Report("Illegal key type for ds_map");
        return;
    }
    map->Set(key, MapValueArg(argc, args, 2), out);
}

// The value of ds_map_add_list / ds_map_add_map: a Real naming a valid container.
bool MarkedIdValue(RValue* marked, const RValue* id, int kind, uint32_t mark) {
    // The whole kind word is compared, mark bits included, so a value that already carries a mark
    // is refused.
    if (id->kind != static_cast<uint32_t>(RValueKind::Real)) return false;
    const double d = id->real;
    // The range is tested before the cast, since converting an out-of-range double to an integer
    // is undefined. Written as a negation, the test also rejects NaN. A value of 3.7 is checked as
    // entry 3.
    if (!(d > -2147483649.0 && d < 2147483648.0) || !DS_Entry(kind, static_cast<int32_t>(d))) return false;
    *marked = *id;
    marked->kind |= mark;
    return true;
}

void MapAddMarked(RValue* result, int argc, RValue* args, int kind, uint32_t mark, const char* error) {
    DsLockScope lock;
    CDS_Map* map = MapArg(argc, args);
    if (!map) return;
    RValue marked;
    if (!MarkedIdValue(&marked, MapValueArg(argc, args, 2), kind, mark)) {
        Error_Report("%s", error);
        return;
    }
    // If the key already exists nothing is stored, so the nested container gains no marked entry
    // and 0 is returned.
    DS_ResultReal(result, map->Add(MapValueArg(argc, args, 1), &marked) ? 1.0 : 0.0);
}

void MapReplaceMarked(RValue* result, int argc, RValue* args, int kind, uint32_t mark, const char* error) {
    DsLockScope lock;
    const int mapId = Arg_GetInt32(args, argc, 0);
    CDS_Map* map = MapArg(argc, args);
    if (!map) return;
    const int id = Arg_GetInt32(args, argc, 2);
    // A map marked as its own nested map would be its own owner. A list with the same number is
    // accepted, because lists and maps are looked up as different kinds.
    if (kind == kDsKindMap && id == mapId) {
        Error_Report("Unable to use same map for replace");
        return;
    }
    if (!DS_Entry(kind, id)) {
        Error_Report("%s", error);
        return;
    }
    RValue marked;
    marked.CopyFrom(MapValueArg(argc, args, 2));
    // The top four bits are replaced as a group, so a mark from an earlier use does not remain
    // beside the new one.
    marked.kind = (marked.kind & ~0xf0000000u) | mark;
    DS_ResultReal(result, map->Replace(MapValueArg(argc, args, 1), &marked) ? 1.0 : 0.0);
    // The marked value has been stored by now; the temporary drops its mark so that Free sees only
    // the plain kind.
    marked.kind &= kRValueKindMask;
    marked.Free();
}

void MapIsMarked(RValue* result, int argc, RValue* args, uint32_t mark) {
    DsLockScope lock;
    CDS_Map* map = MapArg(argc, args);
    if (!map) return;
    DsMapNode* node = map->Find(MapValueArg(argc, args, 1));
    // A missing key gives undefined rather than false, so scripts can tell it from an unmarked
    // value.
    if (node)
        DS_ResultBool(result, (node->value.kind & mark) != 0);
    else
        DS_ResultUndefined(result);
}

void KeyResult(RValue* result, const DsMapNode* node) {
    if (node)
        DS_CopyOut(result, &node->key);
    else
        DS_ResultUndefined(result);
}

void MapToArray(RValue* result, int argc, RValue* args, bool keys) {
    DsLockScope lock;
    CDS_Map* map = MapArg(argc, args);
    if (!map) return;
    // With no array argument and an empty map nothing is written below, so the result stays
    // undefined rather than becoming an empty array.
    DS_ResultUndefined(result);
    int index = 0;
    if (argc > 1) {
        if (args[1].Kind() != RValueKind::Array) {
            Error_Report("expected array got %s\n", RValue_KindName(&args[1]));
            return;
        }
        result->CopyFrom(&args[1]);
        // Entries go after the existing elements: an array of length 3 receives its first new one
        // at index 3.
        index = result->array ? result->array->Length() : 0;
    }
    for (DsMapNode* node = map->FindFirst(); node; node = map->Next(node)) {
        // A plain copy that takes no reference of its own, so it is not freed. Clearing the mark
        // here leaves the map's entry marked.
        RValue plain = keys ? node->key : node->value;
        plain.kind &= ~kDsMarkByte;
        Variable_WriteSlot(result, &plain, nullptr, index++);
    }
}

} // namespace

void F_DsMapCreate(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const int buckets = argc >= 1 ? Arg_GetInt32(args, argc, 0) : CDS_Map::kDefaultBuckets;
    DS_ResultReal(result, DS_MapCreate(buckets));
}

void F_DsMapDestroy(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    DsLockScope lock;
    const int id = Arg_GetInt32(args, argc, 0);
    // Only an id outside the table is an error. An id inside it whose map is already gone passes
    // this test and is ignored by DS_MapDestroyById.
    if (id < 0 || id >= DS_Table(kDsKindMap).count) {
        Error_Report("%s", kDsNoSuchIndex);
        return;
    }
    DS_MapDestroyById(id);
}

void F_DsMapClear(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    DsLockScope lock;
    if (CDS_Map* map = MapArg(argc, args)) map->Clear();
}

void F_DsMapCopy(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    DsLockScope lock;
    CDS_Map* destination = DS_FindMap(Arg_GetInt32(args, argc, 0));
    CDS_Map* source = DS_FindMap(Arg_GetInt32(args, argc, 1));
    if (!destination || !source) {
        Error_Report("%s", kDsNoSuchIndex);
        return;
    }
    destination->CopyFrom(source);
}

void F_DsMapSize(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    DsLockScope lock;
    if (CDS_Map* map = MapArg(argc, args)) DS_ResultReal(result, map->Size());
}

void F_DsMapEmpty(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    DsLockScope lock;
    if (CDS_Map* map = MapArg(argc, args)) DS_ResultReal(result, map->Size() == 0 ? 1.0 : 0.0);
}

void F_DsMapAdd(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    DsLockScope lock;
    if (CDS_Map* map = MapArg(argc, args))
        DS_ResultReal(result, map->Add(MapValueArg(argc, args, 1), MapValueArg(argc, args, 2)) ? 1.0 : 0.0);
}

void F_DsMapSet(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    DsLockScope lock;
    MapSetCommon(nullptr, argc, args);
}

void F_DsMapSetPre(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    DsLockScope lock;
    // The result is the value being assigned, copied before the set, so it is filled in even when
    // the id or key is refused.
    result->CopyFrom(MapValueArg(argc, args, 2));
    MapSetCommon(nullptr, argc, args);
}

void F_DsMapSetPost(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    DsLockScope lock;
    // The result is the value held before the assignment, or the new value when the key did not
    // exist.
    MapSetCommon(result, argc, args);
}

void F_DsMapAddList(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    MapAddMarked(result, argc, args, kDsKindList, kDsMarkNestedList, "Invalid list index for value");
}

void F_DsMapAddMap(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    MapAddMarked(result, argc, args, kDsKindMap, kDsMarkNestedMap, "Invalid map index for value");
}

void F_DsMapReplace(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    DsLockScope lock;
    if (CDS_Map* map = MapArg(argc, args))
        DS_ResultReal(result, map->Replace(MapValueArg(argc, args, 1), MapValueArg(argc, args, 2)) ? 1.0 : 0.0);
}

void F_DsMapReplaceList(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    MapReplaceMarked(result, argc, args, kDsKindList, kDsMarkNestedList, "Invalid list index for value");
}

void F_DsMapReplaceMap(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    MapReplaceMarked(result, argc, args, kDsKindMap, kDsMarkNestedMap, "Invalid map index for value");
}

void F_DsMapDelete(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    DsLockScope lock;
    if (CDS_Map* map = MapArg(argc, args)) map->Delete(MapValueArg(argc, args, 1));
}

void F_DsMapExists(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    DsLockScope lock;
    if (CDS_Map* map = MapArg(argc, args))
        DS_ResultReal(result, map->Find(MapValueArg(argc, args, 1)) ? 1.0 : 0.0);
}

void F_DsMapFindValue(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    DsLockScope lock;
    CDS_Map* map = MapArg(argc, args);
    if (!map) return;
    if (DsMapNode* node = map->Find(MapValueArg(argc, args, 1)))
        DS_CopyOut(result, &node->value);
    else
        DS_ResultUndefined(result);
}

void F_DsMapIsMap(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    MapIsMarked(result, argc, args, kDsMarkNestedMap);
}

void F_DsMapIsList(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    MapIsMarked(result, argc, args, kDsMarkNestedList);
}

void F_DsMapFindFirst(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    DsLockScope lock;
    if (CDS_Map* map = MapArg(argc, args)) KeyResult(result, map->FindFirst());
}

void F_DsMapFindLast(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    DsLockScope lock;
    if (CDS_Map* map = MapArg(argc, args)) KeyResult(result, map->FindLast());
}

void F_DsMapFindNext(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    DsLockScope lock;
    if (CDS_Map* map = MapArg(argc, args)) KeyResult(result, map->FindNext(MapValueArg(argc, args, 1)));
}

void F_DsMapFindPrevious(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    DsLockScope lock;
    if (CDS_Map* map = MapArg(argc, args)) KeyResult(result, map->FindPrevious(MapValueArg(argc, args, 1)));
}

void F_DsMapKeysToArray(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    MapToArray(result, argc, args, true);
}

void F_DsMapValuesToArray(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    MapToArray(result, argc, args, false);
}

void F_DsMapWrite(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    DsLockScope lock;
    if (CDS_Map* map = MapArg(argc, args)) DS_ResultText(result, DS_MapWriteText(map));
}

void F_DsMapRead(RValue*, CInstance*, CInstance*, int argc, RValue* args) {
    DsLockScope lock;
    CDS_Map* map = MapArg(argc, args);
    if (!map) return;
    const char* text = Arg_GetString(args, argc, 1);
    // The third argument is read and its value discarded; it has no effect on how the text is
    // parsed.
    if (argc > 2) (void)Arg_GetInt32(args, argc, 2);
    // The previous contents go through the destroy cascade before parsing starts, so they do not
    // return if the text yields no entries.
    map->Clear();
    DS_MapReadText(map, text);
}

void DS_RegisterMapBuiltins(const BuiltinRow* secure, int secureCount) {
    static const BuiltinRow kRows[] = {
        {"ds_map_create", F_DsMapCreate, 0, 0, 1},
        {"ds_map_destroy", F_DsMapDestroy, 1},
        {"ds_map_clear", F_DsMapClear, 1},
        {"ds_map_copy", F_DsMapCopy, 2},
        {"ds_map_size", F_DsMapSize, 1},
        {"ds_map_empty", F_DsMapEmpty, 1},
        {"ds_map_add", F_DsMapAdd, 3},
        {"ds_map_set", F_DsMapSet, 3},
        {"ds_map_set_pre", F_DsMapSetPre, 3},
        {"ds_map_set_post", F_DsMapSetPost, 3},
        {"ds_map_add_list", F_DsMapAddList, 3},
        {"ds_map_add_map", F_DsMapAddMap, 3},
        {"ds_map_replace", F_DsMapReplace, 3},
        {"ds_map_replace_list", F_DsMapReplaceList, 3},
        {"ds_map_replace_map", F_DsMapReplaceMap, 3},
        {"ds_map_delete", F_DsMapDelete, 2},
        {"ds_map_exists", F_DsMapExists, 2},
        {"ds_map_find_value", F_DsMapFindValue, 2},
        {"ds_map_is_map", F_DsMapIsMap, 2},
        {"ds_map_is_list", F_DsMapIsList, 2},
        {"ds_map_find_first", F_DsMapFindFirst, 1},
        {"ds_map_find_last", F_DsMapFindLast, 1},
        {"ds_map_find_next", F_DsMapFindNext, 2},
        {"ds_map_find_previous", F_DsMapFindPrevious, 2},
        {"ds_map_keys_to_array", F_DsMapKeysToArray, -1},
        {"ds_map_values_to_array", F_DsMapValuesToArray, -1},
        {"ds_map_write", F_DsMapWrite, 1},
        {"ds_map_read", F_DsMapRead, 2, 2, 3},
    };
    Builtin_Register(kRows);
    // A null secure registers only the table above, and secureCount is then not used.
    if (secure) Builtin_Register(secure, size_t(secureCount));
}
