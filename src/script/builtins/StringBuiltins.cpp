/*
 * Implements the script string functions over UTF-8 text held as a begin and an end pointer.
 * Arguments are read first, the text is walked by whole characters with the UTF8 helpers, and a
 * number or a new string goes into result. Positions are 1-based and count characters, except in
 * the byte functions, which count bytes. String results are either set from an existing byte range
 * or built in a block from ScriptString_Alloc, which ScriptString_SetOwned then takes over with
 * its final length. Where such an allocation fails, result is set from a null block of length 0.
 */
#include "script/builtins/StringBuiltins.h"

#include "core/base/RepeatedText.h"
#include "core/code/ArgumentReaders.h"
#include "core/error/RuntimeError.h"
#include "core/memory/MemoryManager.h"
#include "core/value/ValueText.h"
#include "script/text/ScriptString.h"
#include "script/text/UTF8.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

// The number in each row is one more than the highest argument index its function reads, so the
// two must change together. The length 27 must follow the row count, or zero-filled rows end the
// table.
const BuiltinRow kStringBuiltins[27] = {
    {"string_format", F_StringFormat, 3},
    {"chr", F_Chr, 1},
    {"ansi_char", F_AnsiChar, 1},
    {"ord", F_Ord, 1},
    {"string_length", F_StringLength, 1},
    {"string_pos", F_StringPos, 2},
    {"string_pos_ext", F_StringPosExt, 3},
    {"string_last_pos", F_StringLastPos, 2},
    {"string_last_pos_ext", F_StringLastPosExt, 3},
    {"string_copy", F_StringCopy, 3},
    {"string_char_at", F_StringCharAt, 2},
    {"string_ord_at", F_StringOrdAt, 2},
    {"string_byte_length", F_StringByteLength, 1},
    {"string_byte_at", F_StringByteAt, 2},
    {"string_set_byte_at", F_StringSetByteAt, 3},
    {"string_delete", F_StringDelete, 3},
    {"string_insert", F_StringInsert, 3},
    {"string_lower", F_StringLower, 1},
    {"string_upper", F_StringUpper, 1},
    {"string_repeat", F_StringRepeat, 2},
    {"string_letters", F_StringLetters, 1},
    {"string_digits", F_StringDigits, 1},
    {"string_lettersdigits", F_StringLettersDigits, 1},
    {"string_replace", F_StringReplace, 3},
    {"string_replace_all", F_StringReplaceAll, 3},
    {"string_count", F_StringCount, 2},
    {"string_hash_to_newline", F_StringHashToNewline, 1},
};

namespace {

// The character at 1-based position pos (below 1 counts as 1): its first
// byte and byte count, count 0 beyond the last character.
const char* CharacterAt(const TextArgument& str, int32_t pos, int* bytes) {
    const int64_t skip = pos < 1 ? 0 : int64_t(pos) - 1;
    const char* p = UTF8_Skip(str.text, str.end, skip, nullptr);
    *bytes = UTF8_CharBytes(p, str.end);
    return p;
}

// Each character of str mapped and re-encoded; map answers the code point
// to write, or a negative number to drop the character. A sequence cut short
// by the end of the text ends it, as everywhere.
template <typename Map> void MapCharacters(RValue* result, const TextArgument& str, Map map) {
    size_t length = 0;
    for (const char* p = str.text;;) {
        const int n = UTF8_CharBytes(p, str.end);
        if (n == 0) break;
        const int64_t cp = map(UTF8_Decode(p, n));
        if (cp >= 0) length += UTF8_EncodedLength(static_cast<uint32_t>(cp));
        p += n;
    }
    char* block = ScriptString_Alloc(length);
    if (!block) return ScriptString_SetOwned(result, nullptr, 0);
    char* out = block;
    for (const char* p = str.text;;) {
        const int n = UTF8_CharBytes(p, str.end);
        if (n == 0) break;
        const int64_t cp = map(UTF8_Decode(p, n));
        if (cp >= 0) UTF8_PutChar(&out, static_cast<uint32_t>(cp));
        p += n;
    }
    ScriptString_SetOwned(result, block, static_cast<size_t>(out - block));
}

bool IsAsciiLetter(uint32_t c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool IsAsciiDigit(uint32_t c) {
    return c >= '0' && c <= '9';
}

// Replaces the first (all: every) byte-exact occurrence of find, scanning
// by whole characters.
void Replace(RValue* result, int argc, RValue* args, bool all) {
    // Unchanged bytes are copied in runs: copied marks where the pending run starts, and a match
    // flushes the run before adding the replacement. Replacing every "ab" in "xabab" with "c"
    // flushes "x", adds "c", flushes an empty run, adds "c" and gives "xcc".
    const TextArgument str = Arg_GetText(args, argc, 0);
    const TextArgument find = Arg_GetText(args, argc, 1);
    const TextArgument repl = Arg_GetText(args, argc, 2);
    // An empty search text leaves the string unchanged; a match of length 0 would not move p
    // forward.
    if (find.Empty()) return ScriptString_SetBytes(result, str.text, str.Length());
    TextBuffer out;
    const size_t findLength = find.Length();
    const char* copied = str.text; // bytes before this are in out
    const char* p = str.text;
    while (p < str.end) {
        // The length test comes first, so memcmp stays inside the text. The scan resumes after the
        // whole match and does not look at the replacement again: "aaa" with "aa" replaced by "b"
        // gives "ba".
        if (static_cast<size_t>(str.end - p) >= findLength && *p == *find.text &&
            std::memcmp(p, find.text, findLength) == 0) {
            out.Append(copied, static_cast<size_t>(p - copied));
            out.Append(repl.text, repl.Length());
            p += findLength;
            copied = p;
            if (!all) break;
            continue;
        }
        // A sequence cut short by the end is copied as it is.
        p += std::min<ptrdiff_t>(UTF8_SequenceLength(static_cast<unsigned char>(*p)), str.end - p);
    }
    out.Append(copied, static_cast<size_t>(str.end - copied));
    ScriptString_SetBytes(result, out.Text(), out.length);
}

} // namespace

void F_StringLength(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const TextArgument str = Arg_GetText(args, argc, 0);
    Builtin_SetReal(result, static_cast<double>(UTF8_CountChars(str.text, str.end)));
}

void F_StringByteLength(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    Builtin_SetReal(result, static_cast<double>(Arg_GetText(args, argc, 0).Length()));
}

// A position past the last character gives a byte count of 0 and so an empty string.
void F_StringCharAt(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const TextArgument str = Arg_GetText(args, argc, 0);
    const int32_t pos = Arg_GetInt32(args, argc, 1);
    int bytes;
    const char* p = CharacterAt(str, pos, &bytes);
    ScriptString_SetBytes(result, p, static_cast<size_t>(bytes));
}

// Answers -1 when there is no character at the position, which keeps that case apart from a
// decoded code point of 0. F_Ord answers 0 for an empty text instead.
void F_StringOrdAt(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const TextArgument str = Arg_GetText(args, argc, 0);
    const int32_t pos = Arg_GetInt32(args, argc, 1);
    int bytes;
    const char* p = CharacterAt(str, pos, &bytes);
    Builtin_SetReal(result, bytes ? static_cast<double>(UTF8_Decode(p, bytes)) : -1.0);
}

void F_StringByteAt(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const TextArgument str = Arg_GetText(args, argc, 0);
    int64_t pos = Arg_GetInt32(args, argc, 1);
    // The low clamp must come before the high one, so that an empty text ends with pos 0 and skips
    // the read. For "abc", position 9 becomes 3 and gives 99, the byte of 'c'.
    if (pos < 1) pos = 1;
    if (pos > static_cast<int64_t>(str.Length())) pos = static_cast<int64_t>(str.Length());
    // An empty text has no byte to clamp to: its terminator, 0, answers.
    const unsigned char byte = pos >= 1 ? static_cast<unsigned char>(str.text[pos - 1]) : 0;
    Builtin_SetReal(result, byte);
}

// The change is made in a new block, so the argument's own text is not written to.
void F_StringSetByteAt(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const TextArgument str = Arg_GetText(args, argc, 0);
    const int32_t pos = Arg_GetInt32(args, argc, 1);
    const int32_t byte = Arg_GetInt32(args, argc, 2);
    // The first test is needed for 0, which the length test would let through and which would put
    // the write one byte before the block. On this path result is not written here.
    if (pos < 1 || static_cast<size_t>(pos) > str.Length()) {
        Error_Report("string_set_byte_at : index beyond end of string");
        return;
    }
    char* block = ScriptString_Alloc(str.Length());
    if (!block) return ScriptString_SetOwned(result, nullptr, 0);
    std::memcpy(block, str.text, str.Length());
    // Only the low 8 bits are stored: 321 becomes 65, the letter A. The byte is not checked
    // against its neighbours, so it can break up a multi-byte character.
    block[pos - 1] = static_cast<char>(byte & 0xFF);
    // A zero byte ends the text there.
    const size_t length = (byte & 0xFF) ? str.Length() : static_cast<size_t>(pos - 1);
    ScriptString_SetOwned(result, block, length);
}

void F_StringCopy(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const TextArgument str = Arg_GetText(args, argc, 0);
    const int32_t pos = Arg_GetInt32(args, argc, 1);
    const int32_t count = Arg_GetInt32(args, argc, 2);
    // Both skips count characters, so the cut falls on character boundaries: "héllo" with position
    // 2 and count 3 gives "éll", four bytes. A position below 1 starts at the first character
    // without shortening the count, and a count of 0 or less gives an empty string.
    const char* from = UTF8_Skip(str.text, str.end, pos < 1 ? 0 : int64_t(pos) - 1, nullptr);
    const char* to = count > 0 ? UTF8_Skip(from, str.end, count, nullptr) : from;
    ScriptString_SetBytes(result, from, static_cast<size_t>(to - from));
}

void F_StringDelete(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const TextArgument str = Arg_GetText(args, argc, 0);
    const int32_t pos = Arg_GetInt32(args, argc, 1);
    const int32_t count = Arg_GetInt32(args, argc, 2);
    // Widened before the subtraction, since the lowest int32 minus 1 would overflow. Unlike in
    // F_StringCopy, a position below 1 is not raised to 1 but leaves the text unchanged.
    const int64_t b = int64_t(pos) - 1;
    int64_t skipped = 0;
    const char* cut = b >= 0 ? UTF8_Skip(str.text, str.end, b, &skipped) : str.text;
    // skipped < b means that the text ran out before the position. The last test covers the place
    // just after the final character: for "abc" and position 4, b and skipped are both 3, yet
    // nothing is left to delete.
    if (count <= 0 || b < 0 || skipped < b || UTF8_CharBytes(cut, str.end) == 0)
        return ScriptString_SetBytes(result, str.text, str.Length());
    // A count larger than what remains deletes up to the end. For "hello" with position 2 and
    // count 3, the head is "h" and rest points at "o", giving "ho".
    const char* rest = UTF8_Skip(cut, str.end, count, nullptr);
    // The characters after the cut are moved down re-encoded, so malformed
    // sequences come out in their decoded form; re-encoding never grows.
    char* block = ScriptString_Alloc(str.Length());
    if (!block) return ScriptString_SetOwned(result, nullptr, 0);
    const size_t head = static_cast<size_t>(cut - str.text);
    std::memcpy(block, str.text, head);
    char* out = block + head;
    for (const char* p = rest;;) {
        const int n = UTF8_CharBytes(p, str.end);
        if (n == 0) break;
        const uint32_t cp = UTF8_Decode(p, n);
        if (cp == 0) break; // an encoded zero ends the text
        UTF8_PutChar(&out, cp);
        p += n;
    }
    // The length comes from out, because the block was sized for the whole original text and is
    // normally not filled.
    ScriptString_SetOwned(result, block, static_cast<size_t>(out - block));
}

void F_StringInsert(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const TextArgument substr = Arg_GetText(args, argc, 0);
    const TextArgument str = Arg_GetText(args, argc, 1);
    const int32_t pos = Arg_GetInt32(args, argc, 2);
    // Inserts before the character at pos: "XY" into "abc" at 2 gives "aXYbc". A position below 1
    // inserts at the front and one past the end appends.
    const char* at = UTF8_Skip(str.text, str.end, pos < 1 ? 0 : int64_t(pos) - 1, nullptr);
    const size_t head = static_cast<size_t>(at - str.text);
    const size_t length = str.Length() + substr.Length();
    char* block = ScriptString_Alloc(length);
    if (!block) return ScriptString_SetOwned(result, nullptr, 0);
    std::memcpy(block, str.text, head);
    std::memcpy(block + head, substr.text, substr.Length());
    std::memcpy(block + head + substr.Length(), at, str.Length() - head);
    ScriptString_SetOwned(result, block, length);
}

// The substring is the first argument here, as in the other search and count functions; the
// replace functions take the text first.
void F_StringPos(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const TextArgument substr = Arg_GetText(args, argc, 0);
    const TextArgument str = Arg_GetText(args, argc, 1);
    if (substr.Empty() || str.Empty()) return Builtin_SetReal(result, 0);
    const char* p = str.text;
    const int64_t index = UTF8_FindFrom(&p, str.end, 0, substr.text, substr.end);
    // UTF8_FindFrom answers a 0-based character index, negative for no match, so adding 1 gives
    // both the 1-based position and the 0 for a miss.
    Builtin_SetReal(result, static_cast<double>(index + 1));
}

void F_StringPosExt(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const TextArgument substr = Arg_GetText(args, argc, 0);
    const TextArgument str = Arg_GetText(args, argc, 1);
    const int32_t startpos = Arg_GetInt32(args, argc, 2);
    // A negative start is stepped down forever and never reaches testing.
    if (str.Empty() || startpos < 0) return Builtin_SetReal(result, 0);
    int64_t skipped = 0;
    // startpos is used as the number of characters to skip, so the search begins one character
    // after that 1-based position. In "abcabc", looking for "a" from 1 finds the second one and
    // answers 4. Passing the previous answer therefore continues the search behind it.
    const char* p = UTF8_Skip(str.text, str.end, startpos, &skipped);
    if (skipped < startpos) return Builtin_SetReal(result, 0);
    // Passing skipped as the starting index makes the answer count from the start of the whole
    // text, not from p.
    const int64_t index = UTF8_FindFrom(&p, str.end, skipped, substr.text, substr.end);
    Builtin_SetReal(result, static_cast<double>(index + 1));
}

namespace {
// 1-based index of the last match at or before character limit (1-based);
// 0 when none. Found walking forward, which meets the same positions.
int64_t LastMatchUpTo(const TextArgument& str, const TextArgument& substr, int64_t limit) {
    int64_t last = 0;
    const char* p = str.text;
    int64_t index = 0;
    for (;;) {
        index = UTF8_FindFrom(&p, str.end, index, substr.text, substr.end);
        if (index < 0 || index + 1 > limit) break;
        last = index + 1;
        // Steps one character past the start of the match, not past its end, so overlapping
        // matches are met: "aa" in "aaa" is found at 1 and 2, and the answer is 2. p and index
        // must move together, as the next search counts on from index.
        p += UTF8_CharBytes(p, str.end);
        ++index;
    }
    return last;
}
} // namespace

void F_StringLastPos(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const TextArgument substr = Arg_GetText(args, argc, 0);
    const TextArgument str = Arg_GetText(args, argc, 1);
    if (str.Empty()) return Builtin_SetReal(result, 0);
    // INT64_MAX as the limit lets the walk run to the last match in the text.
    Builtin_SetReal(result, static_cast<double>(LastMatchUpTo(str, substr, INT64_MAX)));
}

void F_StringLastPosExt(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const TextArgument substr = Arg_GetText(args, argc, 0);
    const TextArgument str = Arg_GetText(args, argc, 1);
    const int32_t startpos = Arg_GetInt32(args, argc, 2);
    const int64_t m = UTF8_CountChars(substr.text, substr.end);
    const int64_t length = UTF8_CountChars(str.text, str.end);
    // Lengths are compared in characters. Ruling out a text shorter than the substring here also
    // keeps length - m + 1 at 1 or more further down.
    if (startpos < 0 || length < m) return Builtin_SetReal(result, 0);
    if (startpos == 0) {
        // Only the first position is tested; a miss steps the position to -1.
        const bool match = UTF8_MatchesAt(str.text, str.end, substr.text, substr.end);
        return Builtin_SetReal(result, match ? 0 : -1);
    }
    // The limit applies to where a match starts, not to where it ends. For "abc" in "abcabc" the
    // last possible start is 6 - 3 + 1 = 4, so a startpos of 9 is cut to 4 and finds the second
    // copy, while a startpos of 3 answers 1.
    const int64_t c = std::min<int64_t>(startpos, length - m + 1);
    // An empty substring matches where the walk starts, even at the end.
    if (m == 0) return Builtin_SetReal(result, static_cast<double>(c));
    Builtin_SetReal(result, static_cast<double>(LastMatchUpTo(str, substr, c)));
}

void F_StringCount(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const TextArgument substr = Arg_GetText(args, argc, 0);
    const TextArgument str = Arg_GetText(args, argc, 1);
    int64_t count = 0;
    const char* p = str.text;
    int64_t index = 0;
    for (;;) {
        index = UTF8_FindFrom(&p, str.end, index, substr.text, substr.end);
        if (index < 0) break;
        ++count;
        // Moving on by one character counts overlapping matches: "aa" occurs twice in "aaa",
        // although F_StringReplaceAll would replace only one of them.
        p += UTF8_CharBytes(p, str.end);
        ++index;
    }
    Builtin_SetReal(result, static_cast<double>(count));
}

void F_StringReplace(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    Replace(result, argc, args, false);
}

void F_StringReplaceAll(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    Replace(result, argc, args, true);
}

// Maps one code point to one code point, whatever the locale. Characters that are not uppercase
// pass through unchanged.
void F_StringLower(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    MapCharacters(result, Arg_GetText(args, argc, 0), [](uint32_t c) -> int64_t {
        return u_isupper(static_cast<UChar32>(c)) ? u_tolower(static_cast<UChar32>(c)) : c;
    });
}

// A single code point cannot expand into two, so "ß" stays as it is instead of becoming "SS".
void F_StringUpper(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    MapCharacters(result, Arg_GetText(args, argc, 0), [](uint32_t c) -> int64_t {
        return u_islower(static_cast<UChar32>(c)) ? u_toupper(static_cast<UChar32>(c)) : c;
    });
}

// Keeps ASCII letters only, so accented ones are dropped along with digits and spaces: "Héllo 1"
// gives "Hllo".
void F_StringLetters(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    MapCharacters(result, Arg_GetText(args, argc, 0),
                  [](uint32_t c) -> int64_t { return IsAsciiLetter(c) ? int64_t(c) : -1; });
}

void F_StringDigits(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    MapCharacters(result, Arg_GetText(args, argc, 0),
                  [](uint32_t c) -> int64_t { return IsAsciiDigit(c) ? int64_t(c) : -1; });
}

void F_StringLettersDigits(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    MapCharacters(result, Arg_GetText(args, argc, 0), [](uint32_t c) -> int64_t {
        return IsAsciiLetter(c) || IsAsciiDigit(c) ? int64_t(c) : -1;
    });
}

void F_StringRepeat(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const TextArgument str = Arg_GetText(args, argc, 0);
    const int32_t count = Arg_GetInt32(args, argc, 1);
    // This must come before the size check, which divides by count and converts it to an unsigned
    // type.
    if (count <= 0 || str.Empty()) return ScriptString_SetBytes(result, "", 0);
    const size_t piece = str.Length();
    // Dividing the limit avoids a product that could overflow. With a count of 1000000 the
    // quotient is 2147, so a 2147-byte piece is accepted and a 2148-byte one is reported, with
    // result not written here.
    if (piece > (INT32_MAX - 1) / static_cast<size_t>(count)) {
        Error_Report("string_repeat : result too long");
        return;
    }
    const size_t length = piece * static_cast<size_t>(count);
    char* block = ScriptString_Alloc(length);
    if (!block) return ScriptString_SetOwned(result, nullptr, 0);
    FillRepeatedText(block, str.text, piece, length);
    ScriptString_SetOwned(result, block, length);
}

void F_StringHashToNewline(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    // A non-string argument is read as its text form.
    struct ConvertedText {
        char* base = nullptr;
        char* position = nullptr;
        size_t capacity = 0;
        ~ConvertedText() { MM_FREE(base); }
    } converted;
    // For a converted argument, text points into converted.base, which the destructor frees.
    // converted must therefore stay in scope until the scan and the last append are done.
    TextArgument text;
    if (argc >= 1 && args[0].Kind() != RValueKind::String) {
        RValue_AppendText(converted.base, converted.position, converted.capacity, &args[0]);
        const char* begin = converted.base ? converted.base : "";
        text = {begin, begin + std::strlen(begin)};
    } else {
        text = Arg_GetText(args, argc, 0);
    }
    TextBuffer out;
    bool afterBackslash = false;
    const char* copied = text.text;
    for (const char* p = text.text; p < text.end;) {
        // A sequence cut short by the end has a byte count of 0; stepping at least one byte keeps
        // the loop from standing still.
        const int n = std::max(1, UTF8_CharBytes(p, text.end));
        // A backslash protects only the character right after it and stays in the output. In
        // "a#b\#c" the first # becomes a carriage return and line feed, while "\#" is copied
        // unchanged. In "\##" the second # is replaced, because the first one clears the flag.
        if (*p == '#' && !afterBackslash) {
            out.Append(copied, static_cast<size_t>(p - copied));
            out.Append("\r\n", 2);
            copied = p + 1;
        }
        afterBackslash = *p == '\\';
        p += std::min<ptrdiff_t>(n, text.end - p);
    }
    out.Append(copied, static_cast<size_t>(text.end - copied));
    ScriptString_SetBytes(result, out.Text(), out.length);
}

void F_StringFormat(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    // Only the exact kind word 1: a string with container marks is formatted.
    if (argc >= 1 && args[0].kind == static_cast<uint32_t>(RValueKind::String)) {
        result->Assign(&args[0]);
        return;
    }
    const double x = Arg_GetReal(args, argc, 0);
    int64_t total = Arg_GetInt32(args, argc, 1);
    int64_t decimals = Arg_GetInt32(args, argc, 2);
    // The text is cut to 255 characters; larger widths and precisions only
    // add characters past that, so they are capped before printing.
    total = std::clamp<int64_t>(total, 0, 1024);
    decimals = std::clamp<int64_t>(decimals, 0, 255);
    // total covers the places before the point, so the decimals and the point are added to get the
    // printf field width. For 3.14159 with 5 and 2 the width is 5 + 2 + 1 = 8, giving "3.14" after
    // four spaces.
    const int width = static_cast<int>(total + decimals + (decimals >= 1 ? 1 : 0));
    char text[256];
    // snprintf stops at 255 characters plus the terminator, which also bounds very large numbers,
    // whose digits can outrun the width.
    std::snprintf(text, sizeof text, "%*.*f", width, static_cast<int>(decimals), x);
    result->AssignCString(text);
}

// Looks at the first character only; an empty text gives 0.
void F_Ord(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const TextArgument str = Arg_GetText(args, argc, 0);
    const int n = UTF8_CharBytes(str.text, str.end);
    Builtin_SetReal(result, n ? static_cast<double>(UTF8_Decode(str.text, n)) : 0.0);
}

void F_Chr(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const int32_t code = Arg_GetInt32(args, argc, 0);
    // Room for the longest UTF-8 sequence, four bytes, and the terminator.
    char text[5] = {};
    char* out = text;
    if (code < 128)
        *out++ = static_cast<char>(code & 0x7F); // negative codes keep their low 7 bits
    else
        UTF8_PutChar(&out, static_cast<uint32_t>(code));
    *out = 0;
    result->AssignCString(text); // a zero byte gives the empty string
}

// Stores the low 8 bits as one raw byte, without UTF-8 encoding: 233 gives the single byte 0xE9,
// where F_Chr writes the two bytes 0xC3 0xA9. A low byte of 0 gives an empty string.
void F_AnsiChar(RValue* result, CInstance*, CInstance*, int argc, RValue* args) {
    const int32_t code = Arg_GetInt32(args, argc, 0);
    const char text[2] = {static_cast<char>(code & 0xFF), 0};
    result->AssignCString(text);
}
