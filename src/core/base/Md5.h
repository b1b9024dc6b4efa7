#pragma once
// MD5 (RFC 1321): digests of buffers and strings.

#include <cstddef>
#include <cstdint>

struct Md5Context {
    uint32_t count[2]; // message length in bits, low word first
    uint32_t state[4];
    uint8_t buffer[64];
    uint8_t digest[16]; // valid after Md5_Final
};

void Md5_Init(Md5Context* context);
void Md5_Update(Md5Context* context, const void* bytes, size_t count);
// Pads, appends the length and stores the 16-byte digest in the context.
void Md5_Final(Md5Context* context);
