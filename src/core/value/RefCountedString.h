#pragma once
// RefCountedString: the immutable text behind string values. Values share a
// record and count their holders; the last release frees text and record.
// Increments come from the main thread only; decrements run on both the main
// and the collector thread. The count is atomic, so exactly one release frees
// the record.

#include <atomic>
#include <cstdint>

class RefCountedString {
public:
    // Private copy of text (null stays null), count 1, length measured.
    void InitFromCString(const char* text);
    // One holder more; main thread only.
    void AddRef() { m_refCount.fetch_add(1, std::memory_order_relaxed); }
    // One holder less; the last frees text and record.
    void Release();

    // Null text reads as the empty string.
    const char* Text() const { return m_text ? m_text : ""; }
    const char* RawText() const { return m_text; }
    int32_t Length() const { return m_length; }
    int32_t RefCount() const { return m_refCount.load(std::memory_order_relaxed); }

    // Fields in record order; records are only made by RefCountedString_Create.
    char* m_text;
    std::atomic<int32_t> m_refCount;
    int32_t m_length;

private:
    // Frees the text block and the record; the one place a record dies.
    void Destroy();
};

static_assert(sizeof(RefCountedString) == 16, "RefCountedString is {text, count, length}");

// New record from the process heap with count 1; null when the heap is exhausted.
RefCountedString* RefCountedString_Create(const char* text);
// Null-tolerant release; returns null so callers can store it back.
RefCountedString* RefCountedString_Free(RefCountedString* record);

// Called with each record just before it is freed; for leak and double-free
// checks in tests. Null turns it off.
using RefCountedStringFreeHook = void (*)(const RefCountedString* record);
void RefCountedString_SetFreeHook(RefCountedStringFreeHook hook);
