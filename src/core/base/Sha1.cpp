#include "core/base/Sha1.h"

#include <cstring>

namespace {
uint32_t Rotl(uint32_t v, int bits) {
    return (v << bits) | (v >> (32 - bits));
}

void ProcessBlock(Sha1Context* ctx) {
    static constexpr uint32_t kConstants[4] = {0x5A827999u, 0x6ED9EBA1u, 0x8F1BBCDCu, 0xCA62C1D6u};
    uint32_t w[80];
    for (int t = 0; t < 16; ++t) {
        const uint8_t* b = ctx->messageBlock + t * 4;
        w[t] = (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | b[3];
    }
    for (int t = 16; t < 80; ++t)
        w[t] = Rotl(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], 1);

    uint32_t a = ctx->intermediateHash[0], b = ctx->intermediateHash[1], c = ctx->intermediateHash[2];
    uint32_t d = ctx->intermediateHash[3], e = ctx->intermediateHash[4];
    for (int t = 0; t < 80; ++t) {
        uint32_t f;
        if (t < 20)
            f = (b & c) | (~b & d);
        else if (t < 40)
            f = b ^ c ^ d;
        else if (t < 60)
            f = (b & c) | (b & d) | (c & d);
        else
            f = b ^ c ^ d;
        const uint32_t temp = Rotl(a, 5) + f + e + w[t] + kConstants[t / 20];
        e = d;
        d = c;
        c = Rotl(b, 30);
        b = a;
        a = temp;
    }
    ctx->intermediateHash[0] += a;
    ctx->intermediateHash[1] += b;
    ctx->intermediateHash[2] += c;
    ctx->intermediateHash[3] += d;
    ctx->intermediateHash[4] += e;
    ctx->messageBlockIndex = 0;
}

void PadMessage(Sha1Context* ctx) {
    // The 0x80 marker, zeros, then the 64-bit length in the last 8 bytes; a
    // block too full for the length spills into one more block.
    ctx->messageBlock[ctx->messageBlockIndex++] = 0x80;
    if (ctx->messageBlockIndex > 56) {
        while (ctx->messageBlockIndex < 64)
            ctx->messageBlock[ctx->messageBlockIndex++] = 0;
        ProcessBlock(ctx);
    }
    while (ctx->messageBlockIndex < 56)
        ctx->messageBlock[ctx->messageBlockIndex++] = 0;
    const uint32_t words[2] = {ctx->lengthHigh, ctx->lengthLow};
    for (int k = 0; k < 8; ++k)
        ctx->messageBlock[56 + k] = static_cast<uint8_t>(words[k / 4] >> (24 - 8 * (k % 4)));
    ProcessBlock(ctx);
}
} // namespace

void Sha1_Init(Sha1Context* context) {
    if (!context) return;
    context->intermediateHash[0] = 0x67452301u;
    context->intermediateHash[1] = 0xEFCDAB89u;
    context->intermediateHash[2] = 0x98BADCFEu;
    context->intermediateHash[3] = 0x10325476u;
    context->intermediateHash[4] = 0xC3D2E1F0u;
    context->lengthLow = 0;
    context->lengthHigh = 0;
    std::memset(context->messageBlock, 0, sizeof context->messageBlock);
    context->messageBlockIndex = 0;
    context->computed = 0;
    context->corrupted = 0;
}

void Sha1_Update(Sha1Context* context, const void* bytes, size_t count) {
    if (!context || count == 0) return;
    if (context->computed || context->corrupted) {
        context->corrupted = 1;
        return;
    }
    if (!bytes) return;
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    for (size_t i = 0; i < count && !context->corrupted; ++i) {
        context->messageBlock[context->messageBlockIndex++] = p[i];
        context->lengthLow += 8;
        if (context->lengthLow == 0) {
            ++context->lengthHigh;
            if (context->lengthHigh == 0) context->corrupted = 1; // message too long
        }
        if (context->messageBlockIndex == 64) ProcessBlock(context);
    }
}

int Sha1_Final(Sha1Context* context) {
    if (!context || context->corrupted) return 0;
    if (!context->computed) {
        PadMessage(context);
        // The message is not needed any more; do not leave it in memory.
        std::memset(context->messageBlock, 0, sizeof context->messageBlock);
        context->lengthLow = 0;
        context->lengthHigh = 0;
        context->computed = 1;
    }
    return 1;
}

void Sha1_GetDigestBytes(const Sha1Context* context, uint8_t out[20]) {
    for (int k = 0; k < 20; ++k)
        out[k] = static_cast<uint8_t>(context->intermediateHash[k / 4] >> (24 - 8 * (k % 4)));
}
