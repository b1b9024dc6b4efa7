#pragma once
// Reading and writing the remote debugger's packets. Requests come from a
// peer and are untrusted: every read is bounded by the packet, and a read
// past its end marks the reader failed (and reads zeros) instead of going
// further.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

constexpr uint32_t kDebugMagic = 0xBE11C0DE;
constexpr uint32_t kDebugRequestWord = 44;
constexpr size_t kDebugRequestHeader = 16;
constexpr size_t kDebugReplyHeader = 12;

class DebugReader {
public:
    DebugReader(const uint8_t* bytes, size_t size) : m_bytes(bytes), m_size(size) {}

    uint8_t U8() { return Fixed<uint8_t>(); }
    uint16_t U16() { return Fixed<uint16_t>(); }
    uint32_t U32() { return Fixed<uint32_t>(); }
    int32_t S32() { return Fixed<int32_t>(); }
    uint64_t U64() { return Fixed<uint64_t>(); }
    double F64() { return Fixed<double>(); }
    // Count bytes in place; null (and failed) when fewer are left.
    const uint8_t* Bytes(size_t count) {
        if (m_failed || count > Left()) {
            m_failed = true;
            m_at = m_size;
            return nullptr;
        }
        const uint8_t* at = m_bytes + m_at;
        m_at += count;
        return at;
    }
    size_t Left() const { return m_size - m_at; }
    size_t Position() const { return m_at; }
    void Seek(size_t at) {
        if (at > m_size) m_failed = true;
        m_at = at > m_size ? m_size : at;
    }
    bool Failed() const { return m_failed; }
    void Fail() { m_failed = true; }

private:
    template <class T> T Fixed() {
        const uint8_t* at = Bytes(sizeof(T));
        T value{};
        if (at) std::memcpy(&value, at, sizeof(T)); // little-endian host
        return value;
    }
    const uint8_t* m_bytes;
    size_t m_size;
    size_t m_at = 0;
    bool m_failed = false;
};

class DebugWriter {
public:
    explicit DebugWriter(std::vector<uint8_t>& out) : m_out(out) {}

    void U8(uint8_t v) { Put(v); }
    void U16(uint16_t v) { Put(v); }
    void U32(uint32_t v) { Put(v); }
    void S32(int32_t v) { Put(v); }
    void U64(uint64_t v) { Put(v); }
    void F32(float v) { Put(v); }
    void F64(double v) { Put(v); }
    void Bytes(const void* bytes, size_t count) {
        const auto* p = static_cast<const uint8_t*>(bytes);
        m_out.insert(m_out.end(), p, p + count);
    }
    // Length + 1, the text and its NUL; null writes the empty text.
    void String(const char* text) {
        const size_t length = text ? std::strlen(text) : 0;
        U32(uint32_t(length + 1));
        if (length) Bytes(text, length);
        U8(0);
    }
    size_t Size() const { return m_out.size(); }
    void PatchU32(size_t at, uint32_t v) { std::memcpy(m_out.data() + at, &v, sizeof v); }
    std::vector<uint8_t>& Out() { return m_out; }

private:
    template <class T> void Put(T v) {
        uint8_t b[sizeof(T)];
        std::memcpy(b, &v, sizeof(T));
        m_out.insert(m_out.end(), b, b + sizeof(T));
    }
    std::vector<uint8_t>& m_out;
};

// A count known only once its entries are written: the word 0 goes in
// first and the count over it when the scope ends.
class DebugCountWord {
public:
    explicit DebugCountWord(DebugWriter& out) : m_out(out), m_at(out.Size()) { out.U32(0); }
    ~DebugCountWord() { m_out.PatchU32(m_at, m_count); }
    DebugCountWord(const DebugCountWord&) = delete;
    DebugCountWord& operator=(const DebugCountWord&) = delete;
    void Add() { ++m_count; }

private:
    DebugWriter& m_out;
    size_t m_at;
    uint32_t m_count = 0;
};
