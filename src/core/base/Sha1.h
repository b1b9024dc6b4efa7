#pragma once
// SHA-1 (FIPS 180, RFC 3174): digests of buffers and strings, the machine-bound
// map files' header and the WebSocket handshake.

#include <cstddef>
#include <cstdint>

struct Sha1Context {
    uint32_t intermediateHash[5]; // the digest words after Sha1_Final
    uint32_t lengthLow;           // message length in bits
    uint32_t lengthHigh;
    uint8_t messageBlock[64];
    int messageBlockIndex;
    int computed;
    int corrupted;
};

void Sha1_Init(Sha1Context* context);
// Whole blocks use the processor's SHA instructions when it has them; off,
// every block takes the portable code (tests compare the two).
void Sha1_UseProcessorInstructions(bool use);
// Input after Sha1_Final, or past 2^64 bits, corrupts the context.
void Sha1_Update(Sha1Context* context, const void* bytes, size_t count);
// 0 for a corrupted context; otherwise pads (first call only) and answers 1.
int Sha1_Final(Sha1Context* context);
// The 20 digest bytes: the five words big-endian.
void Sha1_GetDigestBytes(const Sha1Context* context, uint8_t out[20]);
