#pragma once
// C_UTF16String: a UTF-16 copy of a UTF-8 text, kept by String wrappers and
// made for their searches. Owned through a Pointer value with the owned flag,
// so releasing the value deletes it.

#include "core/value/RValue.h"

#include <cstddef>
#include <cstdint>

class C_UTF16String : public RValueOwnedObject {
public:
    // Reads text by code points up to its terminating zero; code points above
    // 0xFFFF become surrogate pairs. A null text gives the empty string.
    explicit C_UTF16String(const char* text);
    ~C_UTF16String() override;
    C_UTF16String(const C_UTF16String&) = delete;
    C_UTF16String& operator=(const C_UTF16String&) = delete;

    static void* operator new(size_t size);
    static void operator delete(void* pointer);

    uint16_t* units = nullptr; // length code units, not terminated
    int length = 0;
    // The last unit an index read of the wrapper gave, held here so that the
    // raw copy the read hands out stays valid without a member of the object.
    RValue unitText = {{0}, 0, static_cast<uint32_t>(RValueKind::Undefined)};
};
