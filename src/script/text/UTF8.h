#pragma once
// Walking UTF-8 text by characters (code points). Texts are NUL-terminated
// byte strings and nothing here validates them: the lead byte alone decides
// how many bytes a character takes (see UTF8_SequenceLength), so malformed
// text reads as whatever its lead bytes announce. A sequence cut short by the
// terminator ends the text there; no function reads past the terminator.

#include <cstddef>
#include <cstdint>

// Bytes of the character a lead byte announces: below 0x80 one,
// (b & 0xF8) == 0xF0 four, otherwise three when bit 0x20 is set, else two.
// Stray continuation bytes and 0xF8-0xFF thus count as 2- or 3-byte leads.
inline int UTF8_SequenceLength(unsigned char lead) {
    if (lead < 0x80) return 1;
    if ((lead & 0xF8) == 0xF0) return 4;
    return (lead & 0x20) ? 3 : 2;
}

// The code point at *cursor; the cursor moves past it. At the terminator the
// result is 0 and the cursor moves one byte; a sequence cut short by the
// terminator also gives 0 and leaves the cursor on the terminator.
uint32_t UTF8_GetCharMultiByte(const char** cursor);
inline uint32_t UTF8_GetChar(const char** cursor) {
    // A byte below 0x80 is a whole character (most text): no decoding.
    const unsigned char lead = static_cast<unsigned char>(**cursor);
    if (lead != 0 && lead < 0x80) {
        ++*cursor;
        return lead;
    }
    return UTF8_GetCharMultiByte(cursor);
}
// Writes cp (1 to 4 bytes by its size; surrogates like any other code) and
// moves the cursor; no terminator is written. Values above 0x1FFFFF keep
// their low 21 bits in the 4-byte form.
void UTF8_PutCharMultiByte(char** cursor, uint32_t cp);
inline void UTF8_PutChar(char** cursor, uint32_t cp) {
    if (cp < 0x80)
        *(*cursor)++ = static_cast<char>(cp);
    else
        UTF8_PutCharMultiByte(cursor, cp);
}
// Bytes UTF8_PutChar writes for cp.
inline int UTF8_EncodedLength(uint32_t cp) {
    return cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
}
// Characters before the terminator (null: 0).
int UTF8_Length(const char* text);
// First character position of text where the substring's characters follow;
// null for an empty or null text. An empty substring matches at once.
const char* UTF8_Find(const char* text, const char* substring);

// Bounded forms over [p, end), where end is the text's terminator (no NUL
// lies before it). They agree with the functions above on NUL-terminated
// text and let the string built-ins walk long texts in one pass.

// Bytes of the whole character at p; 0 at the end or when the sequence is
// cut short by it.
inline int UTF8_CharBytes(const char* p, const char* end) {
    if (p >= end) return 0;
    const int n = UTF8_SequenceLength(static_cast<unsigned char>(*p));
    return n <= end - p ? n : 0;
}
// Decodes the whole character at p of n bytes (n from UTF8_CharBytes, > 0).
uint32_t UTF8_Decode(const char* p, int n);
// Moves past up to count characters; *moved (may be null) gets how many.
const char* UTF8_Skip(const char* p, const char* end, int64_t count, int64_t* moved);
// Characters in [p, end).
int64_t UTF8_CountChars(const char* p, const char* end);
// True when the count characters of sub (sub's whole text, subEnd its end,
// count its character count) follow at p, compared code point by code point.
bool UTF8_MatchesAt(const char* p, const char* end, const char* sub, const char* subEnd);
// The first character position at or after *p (character index `index`)
// where sub matches (UTF8_MatchesAt); its index, with *p moved there, or -1
// with *p at the end. An empty sub matches at *p unless *p is at the end.
int64_t UTF8_FindFrom(const char** p, const char* end, int64_t index, const char* sub, const char* subEnd);
