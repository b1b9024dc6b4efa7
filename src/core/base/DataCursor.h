#pragma once
// A chunk reader's cursor over a bounded view of data-file bytes. Offsets it
// takes and names are file offsets: the view covers [origin, origin + size)
// of the file. Every read is checked against the view, texts against the
// text view (the whole file, as text references may point anywhere in it);
// a read that leaves them refuses the file through Refuse, which names the
// chunk and the offset the read was at.

#include "core/base/DataFileError.h"
#include "core/base/DataFileView.h"

#include <cstdint>

class DataCursor {
public:
    // outside: how a read of `what` that leaves the view is refused, a format
    // taking what as its one argument ("%s lies outside the file").
    DataCursor(DataView view, uint32_t chunk, const char* outside, uint64_t origin = 0)
        : m_view(view), m_texts(view), m_chunk(chunk), m_outside(outside), m_origin(origin), at(origin) {}
    DataCursor(DataView view, DataView texts, uint32_t chunk, const char* outside, uint64_t origin = 0)
        : m_view(view), m_texts(texts), m_chunk(chunk), m_outside(outside), m_origin(origin), at(origin) {}

    uint32_t Chunk() const { return m_chunk; }
    uint64_t Origin() const { return m_origin; }
    const DataView& View() const { return m_view; }
    const DataView& Texts() const { return m_texts; }

    // Whether [offset, offset + length) lies inside the view.
    bool Has(uint64_t offset, uint64_t length) const {
        return offset >= m_origin && m_view.Contains(offset - m_origin, length);
    }
    // The bytes at offset, or the refusal of what.
    const uint8_t* Need(uint64_t offset, uint64_t length, const char* what) const {
        if (!Has(offset, length)) Outside(offset, what);
        return m_view.base + (offset - m_origin);
    }
    // Bytes of the view left from offset (0 past its end).
    uint64_t Left(uint64_t offset) const {
        const uint64_t end = m_origin + m_view.size;
        return offset >= m_origin && offset < end ? end - offset : 0;
    }

    uint8_t U8At(uint64_t offset, const char* what) const { return *Need(offset, 1, what); }
    uint32_t U32At(uint64_t offset, const char* what) const { return Data_ReadLE32(Need(offset, 4, what)); }
    int32_t I32At(uint64_t offset, const char* what) const { return int32_t(U32At(offset, what)); }
    float F32At(uint64_t offset, const char* what) const { return Data_ReadLEFloat(Need(offset, 4, what)); }
    // The text a reference names (none for reference 0), which must lie in
    // the text view; refused at the reference's own offset.
    const char* TextOf(uint32_t reference, uint64_t referenceAt, const char* format, const char* what) const {
        const char* text = nullptr;
        if (!m_texts.Text(reference, &text)) Refuse(referenceAt, format, what);
        return text;
    }
    const char* TextAt(uint64_t offset, const char* what) const {
        return TextOf(U32At(offset, what), offset, m_outside, what);
    }

    // Sequential reads from at, which each moves past what it read.
    uint32_t U32(const char* what) {
        const uint32_t v = U32At(at, what);
        at += 4;
        return v;
    }
    int32_t I32(const char* what) { return int32_t(U32(what)); }
    float F32(const char* what) {
        const float v = F32At(at, what);
        at += 4;
        return v;
    }

    [[noreturn]] void Outside(uint64_t offset, const char* what) const { Refuse(offset, m_outside, what); }
    // Refuses the file: the message, the chunk and the offset.
    [[noreturn]] void Refuse(uint64_t offset, const char* format, ...) const __attribute__((format(printf, 3, 4)));

private:
    DataView m_view;
    DataView m_texts;
    uint32_t m_chunk;
    const char* m_outside;
    uint64_t m_origin;

public:
    uint64_t at;
};
