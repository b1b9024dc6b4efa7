#include "core/value/RefCountedString.h"

#include "core/base/CString.h"
#include "core/memory/MemoryManager.h"

#include <cstddef>
#include <new>

static std::atomic<RefCountedStringFreeHook> s_freeHook{nullptr};

void RefCountedString_SetFreeHook(RefCountedStringFreeHook hook) {
    s_freeHook.store(hook);
}

void RefCountedString::InitFromCString(const char* text) {
    size_t length = 0;
    m_text = String_DupWithLength(text, &length);
    // A record's length is 32-bit; a text that does not fit is refused whole
    // rather than cut, and the record reads as empty like a failed copy.
    if (!m_text || length > INT32_MAX) {
        MemoryManager::Free(m_text);
        m_text = nullptr;
        length = 0;
    }
    m_length = static_cast<int32_t>(length);
    m_refCount.store(1, std::memory_order_relaxed);
}

RefCountedString* RefCountedString_Create(const char* text) {
    RefCountedString* record = new (std::nothrow) RefCountedString;
    if (record) record->InitFromCString(text);
    return record;
}

void RefCountedString::Destroy() {
    if (RefCountedStringFreeHook hook = s_freeHook.load(std::memory_order_relaxed)) hook(this);
    MemoryManager::Free(m_text);
    delete this;
}

void RefCountedString::Release() {
    // The count is atomic, so exactly one holder - on the main thread or the
    // collector thread - takes it from 1 to 0 and frees; no lock is needed.
    if (m_refCount.fetch_sub(1, std::memory_order_acq_rel) == 1) Destroy();
}

RefCountedString* RefCountedString_Free(RefCountedString* record) {
    if (record) record->Release();
    return nullptr;
}
