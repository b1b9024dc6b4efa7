// MD5 and SHA-1 digests of strings and files as lowercase hexadecimal, and
// Base64 of strings.
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/base/Base64.h"
#include "core/base/Md5.h"
#include "core/base/Sha1.h"
#include "core/code/ArgumentReaders.h"
#include "data/file/LoadSave.h"
#include "net/platformservices/PlatformBuiltins.h"
#include "net/platformservices/PlatformDigests.h"
#include "script/text/UTF8.h"

namespace {

// Digest_File reads this many bytes at a time, so its buffer stays this size however long the file
// is.
constexpr size_t kDigestPiece = 2048;

// Finalising changes the context in place, so it yields its text once and takes no more bytes
// afterwards.
std::string Digest_Md5Text(Md5Context& md5) {
    Md5_Final(&md5);
    char text[33];
    // Each call writes two digits and a NUL, and the next call overwrites that NUL. The last, i =
    // 15, fills 30 and 31 and puts its NUL at 32, the end of the buffer.
    for (int i = 0; i < 16; ++i) std::snprintf(text + 2 * i, 3, "%02x", md5.digest[i]);
    return text;
}

std::string Digest_Sha1Text(Sha1Context& sha) {
    Sha1_Final(&sha);
    char text[41];
    // The hash is held as five 32-bit words. Printing each as a number puts its high digit first,
    // which is SHA-1's byte order, so no swapping is needed. The last word fills 32 to 39, with
    // the NUL at 40.
    for (int i = 0; i < 5; ++i) std::snprintf(text + 8 * i, 9, "%08x", sha.intermediateHash[i]);
    return text;
}

// Lets callers feed bytes without caring which algorithm runs. Both contexts are initialised, but
// only the chosen one gets data. Update may run several times, then Text once.
struct DigestSink {
    bool sha1;
    Md5Context md5;
    Sha1Context sha;
    explicit DigestSink(bool useSha1) : sha1(useSha1) {
        Md5_Init(&md5);
        Sha1_Init(&sha);
    }
    void Update(const void* bytes, size_t count) {
        if (sha1)
            Sha1_Update(&sha, bytes, count);
        else
            Md5_Update(&md5, bytes, count);
    }
    // Finishes the chosen context, so it must follow the last Update. With no Update before it,
    // the text is the digest of empty input.
    std::string Text() { return sha1 ? Digest_Sha1Text(sha) : Digest_Md5Text(md5); }
};

std::string Digest_Bytes(bool sha1, const void* bytes, size_t count) {
    DigestSink sink(sha1);
    sink.Update(bytes, count);
    return sink.Text();
}

void Digest_SetText(RValue* result, const std::string& text) {
    PlatformBuiltin_SetString(result, text.c_str());
}

} // namespace

// For example, "A" gives the bytes 41 00, and U+1F600 gives 00 F6 01 00. An empty string gives an
// empty vector.
std::vector<uint8_t> Digest_Utf16Units(const char* text) {
    std::vector<uint8_t> out;
    const char* cursor = text;
    while (*cursor) {
        // The call moves the cursor past the character it reads; the loop has no other step
        // forward.
        const uint32_t cp = UTF8_GetChar(&cursor);
        // Not surrogates: the low 16 bits, then the bits above them.
        out.push_back(uint8_t(cp));
        out.push_back(uint8_t(cp >> 8));
        if (cp > 0xFFFF) {
            out.push_back(uint8_t(cp >> 16));
            out.push_back(uint8_t(cp >> 24));
        }
    }
    return out;
}

std::string Digest_File(const char* name, bool sha1) {
    const bool bundle = LoadSave_BundleFileExists(name);
    const bool saved = LoadSave_SaveFileExists(name);
    if (!bundle && !saved) return std::string();
    // The saved copy wins when the name exists in both places.
    const std::string path = saved ? LoadSave_SavePath(name) : LoadSave_BundlePath(name);
    std::FILE* file = path.empty() ? nullptr : LoadSave_fopen(path.c_str(), "rb");
    // A file that exists but cannot be read has no digest.
    if (!file) return std::string();
    DigestSink sink(sha1);
    std::vector<uint8_t> piece(kDigestPiece);
    bool failed = false;
    for (;;) {
        const size_t got = std::fread(piece.data(), 1, piece.size(), file);
        if (got) sink.Update(piece.data(), got);
        // A short read means the end or an error, and ferror tells which. It must be asked before
        // fclose ends the stream. A file of exactly 4096 bytes takes a third read, which returns
        // 0.
        if (got < piece.size()) {
            failed = std::ferror(file) != 0;
            break;
        }
    }
    std::fclose(file);
    return failed ? std::string() : sink.Text();
}

void F_Md5StringUtf8(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const char* text = Arg_GetString(args, argc, 0);
    // The length stops at the first NUL and leaves the terminator out of the digest.
    Digest_SetText(result, Digest_Bytes(false, text, std::strlen(text)));
}

void F_Md5StringUnicode(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const std::vector<uint8_t> units = Digest_Utf16Units(Arg_GetString(args, argc, 0));
    Digest_SetText(result, Digest_Bytes(false, units.data(), units.size()));
}

void F_Md5File(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    Digest_SetText(result, Digest_File(Arg_GetString(args, argc, 0), false));
}

void F_Sha1StringUtf8(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const char* text = Arg_GetString(args, argc, 0);
    Digest_SetText(result, Digest_Bytes(true, text, std::strlen(text)));
}

void F_Sha1StringUnicode(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const std::vector<uint8_t> units = Digest_Utf16Units(Arg_GetString(args, argc, 0));
    Digest_SetText(result, Digest_Bytes(true, units.data(), units.size()));
}

void F_Sha1File(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    Digest_SetText(result, Digest_File(Arg_GetString(args, argc, 0), true));
}

void F_Base64Encode(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const char* text = Arg_GetString(args, argc, 0);
    const size_t length = std::strlen(text);
    // Four characters for each three bytes begun, plus a NUL: 5 bytes need 4 * (7 / 3) = 8, so 9.
    // The zero fill ends the text whether or not the encoder does.
    std::vector<char> out(4 * ((length + 2) / 3) + 1, 0);
    Base64_Encode(text, length, out.data());
    PlatformBuiltin_SetString(result, out.data());
}

void F_Base64Decode(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const char* text = Arg_GetString(args, argc, 0);
    // Four characters decode to at most three bytes, so this leaves at least four spare: 8
    // characters give a capacity of 10 for at most 6 bytes. The zero fill in the spare part
    // terminates the data.
    const size_t capacity = 3 * std::strlen(text) / 4 + 4;
    std::vector<char> out(capacity, 0);
    Base64_Decode(text, out.data(), capacity, true);
    // The text ends at the first zero byte of the decoded data.
    PlatformBuiltin_SetString(result, out.data());
}
