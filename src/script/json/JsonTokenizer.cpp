/*
 * Turns JSON text into a tree of values with a state machine that keeps one level per nesting
 * depth. The levels sit in the tokenizer, so a text can come in pieces: when the length runs out,
 * the parse reports kJsonContinue and the next call goes on from there. Finished members and
 * elements wait on stacks shared by the levels until the closing bracket makes their container in
 * one call. A tokenizer that has finished or failed needs JsonTokenizer_Reset before it reads
 * another text.
 */
#include "script/json/JsonTokenizer.h"

#include "core/value/NumberConversion.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <limits>

namespace {

// A level holds two of these: state says what to do with the character in hand, savedState what
// follows once whitespace, a comment or an escape is over.
enum State : int32_t {
    kEatWhitespace = 0,
    kStart = 1,
    kFinish = 2,
    kNull = 3,
    kCommentStart = 4,
    kComment = 5,
    kCommentLine = 6,
    kCommentEnd = 7,
    kString = 8,
    kStringEscape = 9,
    kEscapeUnicode = 10,
    kBoolean = 11,
    kNumber = 12,
    kArray = 13,
    // The state an array's level keeps while the next deeper level reads one element;
    // kObjectValueAdd is the same for a member's value. The code at finish_value looks at it to
    // see where the finished value goes.
    kArrayAdd = 14,
    kArraySeparator = 15,
    kObjectFieldStart = 16,
    kObjectField = 17,
    kObjectFieldEnd = 18,
    kObjectValue = 19,
    kObjectValueAdd = 20,
    kObjectSeparator = 21,
};

// A character that is not well-formed UTF-8 (overlong, surrogate, beyond
// U+10FFFF, cut short by the end of the text).
constexpr int32_t kInvalidCharacter = -1;
// No character in hand: the length limit stopped the parse.
constexpr int32_t kNoCharacter = -2;

// Classes of ASCII characters, looked up rather than compared.
enum : uint8_t {
    // These are bits, so a character can have several: 'e' has kClassNumber and kClassReal, 2 | 4
    // = 6.
    kClassWhitespace = 1,
    kClassNumber = 2,
    kClassReal = 4,       // '.', 'e', 'E': the number is read as a double
    kClassStringStop = 8, // ends a run of plain string bytes: quotes, backslash, zero
};

// One byte of class bits per ASCII character, filled at compile time. The index has no check of
// its own, so a lookup must first know that the character is from 0 to 127.
struct CharacterClasses {
    uint8_t of[128] = {};
    constexpr CharacterClasses() {
        for (char c : {' ', '\t', '\n', '\v', '\f', '\r'})
            of[int(c)] |= kClassWhitespace;
        for (char c : {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9', '.', '+', '-', 'e', 'E'})
            of[int(c)] |= kClassNumber;
        for (char c : {'.', 'e', 'E'})
            of[int(c)] |= kClassReal;
        for (char c : {'"', '\'', '\\', '\0'})
            of[int(c)] |= kClassStringStop;
    }
};
constexpr CharacterClasses kClasses;

// The range test comes first because c can also be kInvalidCharacter or a code point far beyond
// the table.
bool IsWhitespace(int32_t c) {
    return c >= 0 && c < 128 && (kClasses.of[c] & kClassWhitespace);
}

bool IsNumberCharacter(int32_t c) {
    return c >= 0 && c < 128 && (kClasses.of[c] & kClassNumber);
}

bool IsContinuation(unsigned char b) {
    return (b & 0xC0) == 0x80;
}

// The value of a hex digit in either case, or -1 for another character, which covers
// kInvalidCharacter and code points beyond ASCII too.
int HexDigit(int32_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Case-insensitive comparison of the first n bytes of text with word (n is
// at most the word's length; text holds at least n bytes).
bool EqualsIgnoringCase(const char* text, const char* word, int n) {
    for (int i = 0; i < n; ++i) {
        char c = text[i];
        // Only the text is folded, so word must be given in lower case.
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        if (c != word[i]) return false;
    }
    return true;
}

// The literal word at pos in any case, with the character after it within
// the text and plain ASCII: the one the literal's state would take to end
// it. Otherwise that state reads the word a character at a time. Bytes are
// compared one by one, so an unbounded text is not read past its zero.
bool WholeLiteralAt(const unsigned char* s, size_t pos, size_t limit, const char* word) {
    const size_t n = std::strlen(word);
    // Equal is refused too, as the character after the word must be readable: "true" with 4 bytes
    // left goes the slow way, where the next piece can still supply what follows.
    if (limit - pos <= n) return false;
    return EqualsIgnoringCase(reinterpret_cast<const char*>(s + pos), word, int(n)) && s[pos + n] < 0x80;
}

// Writes code as UTF-8, with the length in the lead byte and six bits in each further byte: 0x20AC
// becomes E2 82 AC. The callers pass no surrogate and nothing above 0x10FFFF, so neither is
// checked here. False when the buffer cannot grow.
bool AppendCodePoint(JsonTextBuffer* buffer, uint32_t code) {
    char bytes[4];
    size_t n;
    if (code < 0x80) {
        bytes[0] = char(code);
        n = 1;
    } else if (code < 0x800) {
        bytes[0] = char(0xC0 | (code >> 6));
        bytes[1] = char(0x80 | (code & 0x3F));
        n = 2;
    } else if (code < 0x10000) {
        bytes[0] = char(0xE0 | (code >> 12));
        bytes[1] = char(0x80 | ((code >> 6) & 0x3F));
        bytes[2] = char(0x80 | (code & 0x3F));
        n = 3;
    } else {
        bytes[0] = char(0xF0 | (code >> 18));
        bytes[1] = char(0x80 | ((code >> 12) & 0x3F));
        bytes[2] = char(0x80 | ((code >> 6) & 0x3F));
        bytes[3] = char(0x80 | (code & 0x3F));
        n = 4;
    }
    return JsonTextBuffer_Append(buffer, bytes, n) >= 0;
}

constexpr uint32_t kReplacementCharacter = 0xFFFD;

// A high surrogate from \u that no low one followed becomes U+FFFD.
bool FlushSurrogate(JsonTokenizer* tokenizer) {
    // Zero means that none is waiting, which works because a high surrogate is at least 0xD800.
    // This has to run before other text is appended, or the replacement would land behind it.
    if (!tokenizer->pendingHighSurrogate) return true;
    tokenizer->pendingHighSurrogate = 0;
    return AppendCodePoint(tokenizer->buffer, kReplacementCharacter);
}

// One UTF-16 code unit from a \u escape: pairs combine, lone halves become
// U+FFFD.
bool AppendCodeUnit(JsonTokenizer* tokenizer, uint32_t unit) {
    if (unit == 0) tokenizer->zeroInBuffer = true;
    const bool high = unit >= 0xD800 && unit <= 0xDBFF;
    const bool low = unit >= 0xDC00 && unit <= 0xDFFF;
    if (tokenizer->pendingHighSurrogate) {
        if (low) {
            // For D83D followed by DE00 this is 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            const uint32_t code =
                0x10000 + ((tokenizer->pendingHighSurrogate - 0xD800) << 10) + (unit - 0xDC00);
            tokenizer->pendingHighSurrogate = 0;
            return AppendCodePoint(tokenizer->buffer, code);
        }
        // What follows is no low half, so the waiting one is replaced first; if the new unit is a
        // high one, it then waits in its place.
        if (!FlushSurrogate(tokenizer)) return false;
    }
    if (high) {
        tokenizer->pendingHighSurrogate = unit;
        return true;
    }
    return AppendCodePoint(tokenizer->buffer, low ? kReplacementCharacter : unit);
}

// Brings a level to the start of a value: skip whitespace, then kStart. A value the level still
// holds is dropped, so a caller that wants to keep it must take it out and clear current first.
// The marks into the stacks and the key fields stay, as they are set again before they are used.
void ResetLevel(JsonTokenizer* tokenizer, int32_t depth) {
    JsonTokenizerLevel& level = tokenizer->levels[depth];
    level.state = kEatWhitespace;
    level.savedState = kStart;
    JsonDocument_Drop(level.current);
    level.current = nullptr;
}

// The key of the member being read goes to the key area, after the keys of
// the members its object and the outer ones hold so far.
bool StoreKey(JsonTokenizer* tokenizer, JsonTokenizerLevel& level, const char* text, size_t length) {
    const size_t wanted = size_t(tokenizer->keysUsed) + length;
    // Keeps the capacities computed below within 32 bits: a block that has to grow is smaller than
    // UINT32_MAX / 2, so twice its size still fits.
    if (wanted > UINT32_MAX / 2) return false;
    // A first key of 5 bytes gets a block of 5 + 256 = 261 bytes; later growth doubles the block
    // unless the key needs more than that.
    if (wanted > tokenizer->keysCapacity) {
        const size_t capacity =
            wanted > 2 * size_t(tokenizer->keysCapacity) ? wanted + 256 : 2 * size_t(tokenizer->keysCapacity);
        char* block = static_cast<char*>(std::realloc(tokenizer->keys, capacity));
        if (!block) return false;
        tokenizer->keys = block;
        tokenizer->keysCapacity = uint32_t(capacity);
    }
    // An empty key that comes first leaves keys null, and memcpy must not be given a null pointer
    // even for zero bytes.
    if (length) std::memcpy(tokenizer->keys + tokenizer->keysUsed, text, length);
    // An offset and not a pointer, since a later key can move the block. No terminator is stored;
    // the length marks the end of the key.
    level.keyOffset = tokenizer->keysUsed;
    level.keyLength = uint32_t(length);
    tokenizer->keysUsed += uint32_t(length);
    return true;
}

// The member whose value just ended waits on the stack; the value is
// released when it cannot.
bool PushMember(JsonTokenizer* tokenizer, const JsonTokenizerLevel& level, JsonValue* value) {
    // The stack starts at 64 entries and doubles. A value that finds no room is dropped here
    // because the caller has already cleared child, so JsonTokenizer_Reset would not find it.
    if (tokenizer->memberCount == tokenizer->memberCapacity) {
        if (tokenizer->memberCapacity > INT32_MAX / 4) {
            JsonDocument_Drop(value);
            return false;
        }
        const int32_t capacity = tokenizer->memberCapacity ? tokenizer->memberCapacity * 2 : 64;
        auto* block = static_cast<JsonObjectMember*>(
            std::realloc(tokenizer->members, size_t(capacity) * sizeof(JsonObjectMember)));
        if (!block) {
            JsonDocument_Drop(value);
            return false;
        }
        tokenizer->members = block;
        tokenizer->memberCapacity = capacity;
    }
    // The key fields still describe this member's own key: objects inside its value used deeper
    // levels, and gave their key bytes back in MakeObject.
    tokenizer->members[tokenizer->memberCount++] = {level.keyOffset, level.keyLength, value};
    return true;
}

// The element whose value just ended waits on the stack.
bool PushElement(JsonTokenizer* tokenizer, JsonValue* value) {
    // Grows and fails as PushMember does. Elements have a stack of their own, as they need no key.
    if (tokenizer->elementCount == tokenizer->elementCapacity) {
        if (tokenizer->elementCapacity > INT32_MAX / 4) {
            JsonDocument_Drop(value);
            return false;
        }
        const int32_t capacity = tokenizer->elementCapacity ? tokenizer->elementCapacity * 2 : 64;
        auto* block = static_cast<JsonValue**>(
            std::realloc(tokenizer->elements, size_t(capacity) * sizeof(JsonValue*)));
        if (!block) {
            JsonDocument_Drop(value);
            return false;
        }
        tokenizer->elements = block;
        tokenizer->elementCapacity = capacity;
    }
    tokenizer->elements[tokenizer->elementCount++] = value;
    return true;
}

// The array of the level from the elements it gathered, which leave the
// stack.
bool MakeArray(JsonTokenizer* tokenizer, JsonTokenizerLevel& level) {
    // In [1,[2,3],4] the inner array starts at index 1 and takes the two entries from there. The
    // count drops back to 1, and the inner array is then pushed as the second element of the outer
    // one.
    level.current = JsonDocument_NewArrayOf(tokenizer->document, tokenizer->elements + level.firstMember,
                                            tokenizer->elementCount - level.firstMember);
    // Lowered even when the array could not be made, so JsonTokenizer_Reset does not visit these
    // entries again.
    tokenizer->elementCount = level.firstMember;
    return level.current != nullptr;
}

// The object of the level from the members it gathered, which leave the
// stack with their keys.
bool MakeObject(JsonTokenizer* tokenizer, JsonTokenizerLevel& level) {
    level.current =
        JsonDocument_NewObjectOf(tokenizer->document, tokenizer->keys, tokenizer->members + level.firstMember,
                                 tokenizer->memberCount - level.firstMember);
    tokenizer->memberCount = level.firstMember;
    // The key bytes from this object on are free again. In {"a":{"b":1}} the inner object starts
    // at byte 1, and closing it leaves just the a, which the outer member still refers to.
    tokenizer->keysUsed = level.firstKey;
    return level.current != nullptr;
}

// The integer at the start of [first, last) as std::from_chars reads it, when
// it has at most 18 digits (so it cannot overflow); false for anything else,
// which the library's scan then reads. Most integers met are short, and
// the general scan cost more than the digits.
bool ReadShortInteger(const char* first, const char* last, int64_t* result) {
    const char* p = first;
    const bool negative = p < last && *p == '-';
    if (negative) ++p;
    const char* digits = p;
    uint64_t value = 0;
    // Eighteen digits stay below 10^18, well within int64, so neither the sum nor the change of
    // sign can overflow.
    while (p < last && p - digits < 18 && *p >= '0' && *p <= '9')
        value = value * 10 + uint64_t(*p++ - '0');
    // False for no digits at all, as in a lone minus, and for a nineteenth digit. Other characters
    // behind the digits are left alone, as from_chars leaves them.
    if (p == digits || (p < last && *p >= '0' && *p <= '9')) return false;
    *result = negative ? -int64_t(value) : int64_t(value);
    return true;
}

// An integer that fits int32 is an int, a larger one a double of it.
JsonValue* NumberValue(JsonArena* document, int64_t integer) {
    // 2147483647 stays an int, while 2147483648 becomes a double. The callers take a null result
    // as out of memory.
    if (integer >= std::numeric_limits<int32_t>::min() && integer <= std::numeric_limits<int32_t>::max())
        return JsonDocument_NewInt(document, int32_t(integer));
    return JsonDocument_NewDouble(document, double(integer));
}

// The number text in the buffer: an integer that fits int32 is an int, one
// that fits int64 a double of it, a longer one is read as a double like any
// number with a point or an exponent. Both read the longest valid prefix.
// A magnitude beyond the double range reads as an infinity of its sign, as
// the C library's scan gives it.
int32_t ConvertNumber(JsonTokenizer* tokenizer, JsonValue** result) {
    const char* text = tokenizer->buffer->block;
    const char* end = text + tokenizer->buffer->used;
    // realFlag is set once some part of the number had a point or an exponent letter. The integer
    // scan is then skipped, as it would stop at the 1 of 1.5.
    if (!tokenizer->realFlag) {
        int64_t integer = 0;
        const std::from_chars_result parsed = std::from_chars(text, end, integer);
        if (parsed.ec == std::errc()) {
            *result = NumberValue(tokenizer->document, integer);
            return *result ? kJsonSuccess : kJsonOutOfMemory;
        }
        // An integer beyond int64, such as 9223372036854775808, goes on to the double scan.
        // Another failure means that there was no number, as with a lone minus.
        if (parsed.ec != std::errc::result_out_of_range) return kJsonNumberExpected;
    }
    const char* scanned = nullptr;
    // No length is passed, so it is the buffer's terminating zero that ends the scan.
    const double real = Number_StrToDouble(text, &scanned);
    if (scanned == text) return kJsonNumberExpected;
    *result = JsonDocument_NewDouble(tokenizer->document, real);
    return *result ? kJsonSuccess : kJsonOutOfMemory;
}

} // namespace

// Bytes are looked at one by one, so a terminated text is not read past
// its end.
int Json_Utf8SequenceLength(const unsigned char* p, size_t available, int32_t* character) {
    // The result is the length, 2 to 4, with the code point in character, or 0 with character
    // untouched. An ASCII lead gives 0 as well, so callers handle bytes below 0x80 first.
    const unsigned char lead = p[0];
    // C0 and C1 are left out because they could only spell characters below 0x80 in two bytes.
    if (lead >= 0xC2 && lead <= 0xDF) {
        if (available < 2 || !IsContinuation(p[1])) return 0;
        *character = int32_t(lead & 0x1F) << 6 | (p[1] & 0x3F);
        return 2;
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
        if (available < 2) return 0;
        // Two leads narrow the range of the second byte. After E0 it starts at A0, as less would
        // spell a character below U+0800; after ED it ends at 9F, as ED A0 80 would be the
        // surrogate U+D800.
        const unsigned char low = lead == 0xE0 ? 0xA0 : 0x80;
        const unsigned char high = lead == 0xED ? 0x9F : 0xBF;
        if (p[1] < low || p[1] > high) return 0;
        if (available < 3 || !IsContinuation(p[2])) return 0;
        *character = int32_t(lead & 0x0F) << 12 | int32_t(p[1] & 0x3F) << 6 | (p[2] & 0x3F);
        return 3;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        if (available < 2) return 0;
        // After F0 the second byte starts at 90, since F0 90 80 80 is U+10000, and after F4 it
        // ends at 8F, since F4 8F BF BF is U+10FFFF.
        const unsigned char low = lead == 0xF0 ? 0x90 : 0x80;
        const unsigned char high = lead == 0xF4 ? 0x8F : 0xBF;
        if (p[1] < low || p[1] > high) return 0;
        if (available < 3 || !IsContinuation(p[2])) return 0;
        if (available < 4 || !IsContinuation(p[3])) return 0;
        *character = int32_t(lead & 0x07) << 18 | int32_t(p[1] & 0x3F) << 12 | int32_t(p[2] & 0x3F) << 6 |
                     (p[3] & 0x3F);
        return 4;
    }
    return 0;
}

JsonTokenizer* JsonTokenizer_Create() {
    auto* tokenizer = static_cast<JsonTokenizer*>(std::calloc(1, sizeof(JsonTokenizer)));
    if (!tokenizer) return nullptr;
    tokenizer->buffer = JsonTextBuffer_Create();
    if (!tokenizer->buffer) {
        std::free(tokenizer);
        return nullptr;
    }
    // Reset can work on the zeroed record, and the record needs it: a zero in savedState is
    // kEatWhitespace, so whitespace would hand over to itself for ever instead of to kStart.
    JsonTokenizer_Reset(tokenizer);
    return tokenizer;
}

// Drops what a parse left behind and makes the tokenizer ready for a new text. The stacks, the key
// area and the text buffer keep their memory for it.
void JsonTokenizer_Reset(JsonTokenizer* tokenizer) {
    // Starting at the current depth is enough, as a deeper level was reset when it was left.
    for (int32_t depth = tokenizer->depth; depth >= 0; --depth)
        ResetLevel(tokenizer, depth);
    // Half-built values are the document's: they go with it, unless the
    // root was handed out.
    JsonDocument_Drop(tokenizer->child);
    tokenizer->child = nullptr;
    // Values of containers that have not closed are still on the two stacks.
    for (int32_t i = 0; i < tokenizer->memberCount; ++i)
        JsonDocument_Drop(tokenizer->members[i].value);
    tokenizer->memberCount = 0;
    for (int32_t i = 0; i < tokenizer->elementCount; ++i)
        JsonDocument_Drop(tokenizer->elements[i]);
    tokenizer->elementCount = 0;
    // Comes after the drops above, as those values belong to the document.
    JsonDocument_Release(tokenizer->document);
    tokenizer->document = nullptr;
    tokenizer->keysUsed = 0;
    tokenizer->pendingHighSurrogate = 0;
    tokenizer->depth = 0;
    tokenizer->error = kJsonSuccess;
}

void JsonTokenizer_Free(JsonTokenizer* tokenizer) {
    if (!tokenizer) return;
    // Has to come before the frees, since it walks both stacks.
    JsonTokenizer_Reset(tokenizer);
    std::free(tokenizer->members);
    std::free(tokenizer->elements);
    std::free(tokenizer->keys);
    JsonTextBuffer_Free(tokenizer->buffer);
    std::free(tokenizer);
}

// Reads on from the tokenizer's present state and returns the root, or null with tokenizer->error
// set. A negative length means up to the terminating zero; with a length, a zero byte met earlier
// ends the parse as well. After kJsonContinue the next call gets the text that follows, not the
// same text again. Success can come before the end of the text, with charOffset at the first
// character not taken.
JsonValue* JsonTokenizer_Parse(JsonTokenizer* tokenizer, const char* text, int64_t length) {
    static const char kEmpty[] = "";
    const unsigned char* s = reinterpret_cast<const unsigned char*>(text ? text : kEmpty);
    const bool limited = length >= 0;
    // Bytes that may be read: up to the limit, or up to the terminator.
    const size_t limit = limited ? size_t(length) : std::numeric_limits<size_t>::max();
    JsonTextBuffer* buffer = tokenizer->buffer;
    size_t pos = 0;
    // c is the character at pos and width its bytes. pos moves past it just when it is consumed,
    // so a state can hand the same character on with a jump.
    int32_t c = kNoCharacter;
    int width = 1;
    int32_t error = kJsonSuccess;
    tokenizer->error = kJsonSuccess;
    // A continued parse has its document already, and the half-built values belong to it.
    if (!tokenizer->document) {
        tokenizer->document = JsonDocument_Create();
        if (!tokenizer->document) {
            tokenizer->charOffset = 0;
            tokenizer->error = kJsonOutOfMemory;
            return nullptr;
        }
    }
    JsonArena* const document = tokenizer->document;

// Consuming the terminator ends the parse.
#define CONSUME()                                                                                            \
    do {                                                                                                     \
        pos += size_t(width);                                                                                \
        if (c == 0) goto done;                                                                               \
        goto next;                                                                                           \
    } while (0)
// The same when the state is now kEatWhitespace: the next character goes
// straight there.
#define CONSUME_WS()                                                                                         \
    do {                                                                                                     \
        pos += size_t(width);                                                                                \
        if (c == 0) goto done;                                                                               \
        goto fetch_whitespace;                                                                               \
    } while (0)
// The same when the state after the whitespace is known: the next plain
// character goes straight to that state's code (a comment, a character of
// several bytes or the end of the text take the general way).
#define CONSUME_WS_TO(label)                                                                                 \
    do {                                                                                                     \
        pos += size_t(width);                                                                                \
        if (c == 0) goto done;                                                                               \
        while (pos < limit && s[pos] < 0x80 && (kClasses.of[s[pos]] & kClassWhitespace))                     \
            ++pos;                                                                                           \
        if (pos >= limit || s[pos] >= 0x80 || s[pos] == '/') goto next;                                      \
        c = s[pos];                                                                                          \
        width = 1;                                                                                           \
        level->state = level->savedState;                                                                    \
        goto label;                                                                                          \
    } while (0)
// pos stays as it is, so charOffset shows how far the text was taken.
#define FAIL(number)                                                                                         \
    do {                                                                                                     \
        error = (number);                                                                                    \
        goto done;                                                                                           \
    } while (0)
// Growing can be refused because of kJsonTextLimit as well as for lack of memory; both end as
// kJsonOutOfMemory.
#define APPEND(bytes, n)                                                                                     \
    do {                                                                                                     \
        if (JsonTextBuffer_Append(buffer, reinterpret_cast<const char*>(bytes), (n)) < 0)                    \
            FAIL(kJsonOutOfMemory);                                                                          \
    } while (0)
// Goes to kFinish by way of whitespace, so blanks and comments behind a value are taken before its
// parent sees the next character.
#define FINISH()                                                                                             \
    do {                                                                                                     \
        level->state = kEatWhitespace;                                                                       \
        level->savedState = kFinish;                                                                         \
    } while (0)

    // States reached from a known one are jumped to directly; the switch
    // serves the rest.
    JsonTokenizerLevel* level = &tokenizer->levels[tokenizer->depth];
    // At next the character at pos is decoded; at redo the one in hand goes to whatever state the
    // level has now, without being decoded again.
    for (;;) {
    next:
        // The end of a limited text is a success just when the root has ended and whitespace was
        // being skipped. "12" with length 2 stops in kNumber and gives kJsonContinue, as more
        // digits could follow; "12 " with length 3 is complete.
        if (pos >= limit) {
            const JsonTokenizerLevel& top = tokenizer->levels[tokenizer->depth];
            const bool complete =
                tokenizer->depth == 0 && top.state == kEatWhitespace && top.savedState == kFinish;
            error = complete ? kJsonSuccess : kJsonContinue;
            c = kNoCharacter;
            goto done;
        }
        if (s[pos] < 0x80) {
            c = s[pos];
            width = 1;
        } else {
            // A malformed sequence is passed on as one byte, and the state that meets it picks the
            // error.
            width = Json_Utf8SequenceLength(s + pos, limit - pos, &c);
            if (width == 0) {
                c = kInvalidCharacter;
                width = 1;
            }
        }

    redo:
        // level is kept at the current depth by every push and pop.
        switch (level->state) {
        case kEatWhitespace:
        eat_whitespace:
            // A jump to this label must come with c and width set for the character at pos, which
            // is not consumed yet.
            if (IsWhitespace(c)) {
                ++pos;
                while (pos < limit && s[pos] < 0x80 && (kClasses.of[s[pos]] & kClassWhitespace))
                    ++pos;
            fetch_whitespace:
                // The next ASCII character is taken here without the
                // general decoding and dispatch.
                if (pos >= limit || s[pos] >= 0x80) goto next;
                c = s[pos];
                width = 1;
                if (kClasses.of[c] & kClassWhitespace) goto eat_whitespace;
            }
            // Comments are taken wherever whitespace is. The buffer is free for one, as the scalar
            // or key before it has been stored by now, and savedState is not touched, so the parse
            // picks up where it was.
            if (c == '/') {
                JsonTextBuffer_Reset(buffer);
                APPEND("/", 1);
                level->state = kCommentStart;
                CONSUME();
            }
            // c is not consumed, as it is the first character that the next state has to judge.
            level->state = level->savedState;
            if (level->state == kFinish) goto finish_value;
            if (level->state == kStart) goto value_start;
            if (level->state == kObjectSeparator) goto object_separator;
            if (level->state == kArraySeparator) goto array_separator;
            goto redo;

        case kStart:
        value_start:
            switch (c) {
            case '{':
                // Marks where this object's share of the common stacks begins. Closing it takes
                // everything from here on and sets the counts back.
                level->firstMember = tokenizer->memberCount;
                level->firstKey = tokenizer->keysUsed;
                level->state = kEatWhitespace;
                level->savedState = kObjectFieldStart;
                CONSUME_WS_TO(object_field_start);
            case '[':
                // The same field as for an object, but here it is an index into elements.
                level->firstMember = tokenizer->elementCount;
                level->state = kEatWhitespace;
                level->savedState = kArray;
                CONSUME_WS_TO(array_start);
            case '"':
            case '\'':
                JsonTextBuffer_Reset(buffer);
                tokenizer->zeroInBuffer = false;
                // Only the kind of quote that opened the string ends it, so the other kind can
                // stand inside without a backslash.
                tokenizer->quote = char(c);
                level->state = kString;
                CONSUME();
            case 'n':
            case 'N':
                // The literal null gets no value object: level->current stays a null pointer, and
                // that is what its parent stores.
                if (WholeLiteralAt(s, pos, limit, "null")) {
                    pos += 4;
                    // WholeLiteralAt has made sure that this character is ASCII and within the
                    // limit, so it can be taken as c at once, even when it is the terminator.
                    c = s[pos];
                    width = 1;
                    FINISH();
                    goto eat_whitespace;
                }
                // The word may be cut by the limit, so it is gathered in the buffer while
                // literalPosition counts its characters; both outlast this call.
                JsonTextBuffer_Reset(buffer);
                tokenizer->literalPosition = 0;
                level->state = kNull;
                goto redo;
            case 't':
            case 'T':
            case 'f':
            case 'F':
                if (const int32_t truth = WholeLiteralAt(s, pos, limit, "true")    ? 1
                                          : WholeLiteralAt(s, pos, limit, "false") ? 0
                                                                                   : -1;
                    truth >= 0) {
                    level->current = JsonDocument_NewBoolean(document, truth);
                    if (!level->current) FAIL(kJsonOutOfMemory);
                    pos += truth ? 4 : 5;
                    c = s[pos];
                    width = 1;
                    FINISH();
                    goto eat_whitespace;
                }
                JsonTextBuffer_Reset(buffer);
                tokenizer->literalPosition = 0;
                level->state = kBoolean;
                goto redo;
            default:
                // A plus or a point cannot open a number, although both count as number characters
                // further on.
                if (c == '-' || (c >= '0' && c <= '9')) {
                    JsonTextBuffer_Reset(buffer);
                    tokenizer->realFlag = 0;
                    level->state = kNumber;
                    goto number;
                }
                // An empty text arrives here with c == 0, and the code at done then turns the
                // error into kJsonEndOfData.
                FAIL(kJsonUnexpectedCharacter);
            }

        case kFinish:
        finish_value:
            // At depth 0 the root is ready and c stays unread: "1 x" succeeds with charOffset 2.
            if (tokenizer->depth == 0) goto done;
            // The value moves to its parent: the document's links are not
            // counted.
            tokenizer->child = level->current;
            // Cleared before ResetLevel, which would otherwise drop the value that child now
            // holds.
            level->current = nullptr;
            ResetLevel(tokenizer, tokenizer->depth);
            --tokenizer->depth;
            level = &tokenizer->levels[tokenizer->depth];
            // The parent was put into one of these two states when it opened this level. c is
            // still unread and is the parent's to judge, such as a comma or a closing bracket.
            if (level->state == kArrayAdd) goto array_add;
            if (level->state == kObjectValueAdd) goto object_add;
            goto redo;

        case kNull: {
            if (c == kInvalidCharacter) FAIL(kJsonNullExpected);
            // Appended before it is checked. For "null," the fifth character makes the buffer
            // "null,", of which four are compared; position is then 4, so the word ends and the
            // comma goes on to eat_whitespace unread.
            APPEND(s + pos, size_t(width));
            const int32_t position = tokenizer->literalPosition;
            if (!EqualsIgnoringCase(buffer->block, "null", position + 1 < 4 ? position + 1 : 4))
                FAIL(kJsonNullExpected);
            if (position == 4) {
                JsonDocument_Drop(level->current);
                level->current = nullptr;
                FINISH();
                goto eat_whitespace;
            }
            tokenizer->literalPosition = position + 1;
            CONSUME();
        }

        case kCommentStart:
            if (c == '*' || c == '/') {
                APPEND(s + pos, 1);
                level->state = c == '*' ? kComment : kCommentLine;
                CONSUME();
            }
            FAIL(kJsonComment);

        case kComment:
        case kCommentLine:
            if (c == 0) goto done;
            // Comment text is decoded like the rest, so malformed UTF-8 ends the parse here too.
            if (c == kInvalidCharacter) FAIL(kJsonUnexpectedCharacter);
            if (level->state == kComment && c == '*') {
                APPEND(s + pos, 1);
                level->state = kCommentEnd;
                CONSUME();
            }
            // Only the newline ends a // comment; a carriage return alone does not. The level
            // returns to whitespace with the savedState it had before the comment.
            if (level->state == kCommentLine && c == '\n') {
                level->state = kEatWhitespace;
                CONSUME_WS();
            }
            APPEND(s + pos, size_t(width));
            CONSUME();

        case kCommentEnd:
            if (c == kInvalidCharacter) FAIL(kJsonUnexpectedCharacter);
            APPEND(s + pos, size_t(width));
            // A further star may still be the one before the slash ("**/").
            level->state = c == '/' ? kEatWhitespace : c == '*' ? kCommentEnd : kComment;
            CONSUME();

        case kString:
        case kObjectField:
        string_character:
            // The closing quote is met here for an empty string or key and for one that went
            // through the buffer; others end in the shortcut further down.
            if (c == tokenizer->quote) {
                // A high surrogate right before the quote can no longer get its low half.
                if (!FlushSurrogate(tokenizer)) FAIL(kJsonOutOfMemory);
                // Texts are zero-terminated: a \u0000 ends them there.
                const size_t textLength = tokenizer->zeroInBuffer ? std::strlen(buffer->block) : buffer->used;
                if (level->state == kString) {
                    level->current = JsonDocument_NewStringLength(document, buffer->block, textLength);
                    if (!level->current) FAIL(kJsonOutOfMemory);
                    FINISH();
                } else {
                    // Copied out of the buffer now, because a comment or the member's value will
                    // reuse it.
                    if (!StoreKey(tokenizer, *level, buffer->block, textLength)) FAIL(kJsonOutOfMemory);
                    level->state = kEatWhitespace;
                    level->savedState = kObjectFieldEnd;
                }
                CONSUME_WS();
            }
            if (c == '\\') {
                // Remembers whether a string or a key goes on after the escape. A waiting high
                // surrogate is not flushed yet, as this escape may bring its low half.
                level->savedState = level->state;
                level->state = kStringEscape;
                CONSUME();
            }
            // The text ended inside the quotes, which is reported as kJsonEndOfData.
            if (c == 0) goto done;
            if (c == kInvalidCharacter) FAIL(kJsonStringSequence);
            // Needed before the run for two reasons: the replacement belongs ahead of it, and it
            // makes used non-zero, which keeps the shortcut below from leaving it out.
            if (!FlushSurrogate(tokenizer)) FAIL(kJsonOutOfMemory);
            {
                // The run of plain characters up to the next quote, backslash,
                // terminator or malformed byte goes in one piece.
                size_t end = pos + size_t(width);
                // Control characters such as a raw newline or tab are plain here and go into the
                // text as they are.
                while (end < limit) {
                    const unsigned char b = s[end];
                    if (b < 0x80) {
                        // The other quote character stops the run too, and
                        // is taken as a plain character by the next step.
                        if (kClasses.of[b] & kClassStringStop) break;
                        ++end;
                    } else {
                        int32_t ignored;
                        // A longer sequence is checked before it joins the run. A malformed one
                        // ends the run, is decoded again at next, and fails there as
                        // kInvalidCharacter.
                        const int n = Json_Utf8SequenceLength(s + end, limit - end, &ignored);
                        if (n == 0) break;
                        end += size_t(n);
                    }
                }
                // An empty buffer also shows that no earlier piece of this string is waiting. For
                // "abc" pos is then at the a and end at the closing quote, so the length is 3.
                if (buffer->used == 0 && end < limit &&
                    s[end] == static_cast<unsigned char>(tokenizer->quote)) {
                    // No escape and no break in the text: the string or key
                    // is made straight from it, without the buffer.
                    const char* run = reinterpret_cast<const char*>(s + pos);
                    const size_t length = end - pos;
                    // Moves onto the closing quote, which CONSUME_WS_TO steps over.
                    pos = end;
                    c = s[end];
                    width = 1;
                    if (level->state == kString) {
                        level->current = JsonDocument_NewStringLength(document, run, length);
                        if (!level->current) FAIL(kJsonOutOfMemory);
                        FINISH();
                        CONSUME_WS_TO(finish_value);
                    }
                    if (!StoreKey(tokenizer, *level, run, length)) FAIL(kJsonOutOfMemory);
                    level->state = kEatWhitespace;
                    level->savedState = kObjectFieldEnd;
                    CONSUME_WS_TO(object_field_end);
                }
                // The run joins what the buffer holds already. If the limit comes right behind it,
                // the next piece goes on in the same buffer.
                APPEND(s + pos, end - pos);
                pos = end;
                // The character that ended the run, when plain ASCII, is
                // handled here without the general decoding and dispatch.
                if (pos >= limit || s[pos] >= 0x80) goto next;
                c = s[pos];
                width = 1;
                goto string_character;
            }

        case kStringEscape:
            switch (c) {
            case '"':
            case '/':
            case '\\':
            case 'b':
            case 'n':
            case 'r':
            case 't': {
                // None of these escapes can be a low half, so a waiting high surrogate is replaced
                // now.
                if (!FlushSurrogate(tokenizer)) FAIL(kJsonOutOfMemory);
                const char byte = c == 'b'   ? '\b'
                                  : c == 'n' ? '\n'
                                  : c == 'r' ? '\r'
                                  : c == 't' ? '\t'
                                             : char(c);
                APPEND(&byte, 1);
                level->state = level->savedState;
                CONSUME();
            }
            case 'u':
                // For this escape literalPosition counts the hex digits read.
                tokenizer->accumulator = 0;
                tokenizer->literalPosition = 0;
                level->state = kEscapeUnicode;
                CONSUME();
            default:
                FAIL(kJsonStringSequence);
            }

        case kEscapeUnicode: {
            if (c == 0) goto done;
            const int digit = HexDigit(c);
            if (digit < 0) FAIL(kJsonStringSequence);
            // The first digit has the highest place: 20AC adds 2 << 12, 0 << 8, 10 << 4 and 12 <<
            // 0, which gives 0x20AC.
            tokenizer->accumulator += uint32_t(digit) << (4 * (3 - tokenizer->literalPosition));
            if (++tokenizer->literalPosition == 4) {
                // A high surrogate is only noted here, and nothing is appended until the character
                // after it is known.
                if (!AppendCodeUnit(tokenizer, tokenizer->accumulator)) FAIL(kJsonOutOfMemory);
                level->state = level->savedState;
            }
            CONSUME();
        }

        case kBoolean: {
            if (c == kInvalidCharacter) FAIL(kJsonBooleanExpected);
            APPEND(s + pos, size_t(width));
            const int32_t position = tokenizer->literalPosition;
            // Both words are tried on what has been read so far: after "fa" the first test fails
            // and the second holds. As with null, it takes the character behind the word to end
            // it, so position 4 finishes true and position 5 finishes false.
            if (EqualsIgnoringCase(buffer->block, "true", position + 1 < 4 ? position + 1 : 4)) {
                if (position == 4) {
                    level->current = JsonDocument_NewBoolean(document, 1);
                    if (!level->current) FAIL(kJsonOutOfMemory);
                    FINISH();
                    goto eat_whitespace;
                }
            } else if (EqualsIgnoringCase(buffer->block, "false", position + 1 < 5 ? position + 1 : 5)) {
                if (position == 5) {
                    level->current = JsonDocument_NewBoolean(document, 0);
                    if (!level->current) FAIL(kJsonOutOfMemory);
                    FINISH();
                    goto eat_whitespace;
                }
            } else {
                FAIL(kJsonBooleanExpected);
            }
            tokenizer->literalPosition = position + 1;
            CONSUME();
        }

        case kNumber:
        number:
            // False when the number's characters are all in the buffer and c is what follows them,
            // either at the start of a new piece or as a character beyond ASCII.
            if (IsNumberCharacter(c)) {
                size_t end = pos;
                uint8_t classes = 0;
                // Takes any mix of number characters; the conversion decides how much of it is a
                // number.
                while (end < limit && s[end] < 0x80 && (kClasses.of[s[end]] & kClassNumber))
                    classes |= kClasses.of[s[end++]];
                // Kept in the tokenizer, as the point may come in one piece and the digits after
                // it in the next.
                if (classes & kClassReal) tokenizer->realFlag = 1;
                if (buffer->used == 0 && end < limit && s[end] < 0x80) {
                    // A whole number in this piece of text, followed by the
                    // character that ends it: read where it stands. (Others,
                    // an integer past int64, a real out of range or one that
                    // opens with a plus take the buffer's way.)
                    const auto* first = reinterpret_cast<const char*>(s + pos);
                    const auto* last = reinterpret_cast<const char*>(s + end);
                    // After a successful read a null here means that memory ran out, so read is
                    // tracked apart from it.
                    JsonValue* number = nullptr;
                    bool read = false;
                    if (!tokenizer->realFlag) {
                        int64_t integer = 0;
                        read = ReadShortInteger(first, last, &integer) ||
                               std::from_chars(first, last, integer).ec == std::errc();
                        if (read) number = NumberValue(document, integer);
                    } else if (*first != '+') {
                        // The longest valid prefix, and a minus taken by the
                        // scan: the same double the buffer's way gives.
                        double real = 0.0;
                        read =
                            std::from_chars(first, last, real, std::chars_format::general).ec == std::errc();
                        if (read) number = JsonDocument_NewDouble(document, real);
                    }
                    if (read) {
                        level->current = number;
                        if (!level->current) FAIL(kJsonOutOfMemory);
                        // Goes past the whole run, also when the conversion used just the front of
                        // it.
                        pos = end;
                        c = s[pos];
                        width = 1;
                        FINISH();
                        goto eat_whitespace;
                    }
                }
                APPEND(s + pos, end - pos);
                pos = end;
                // At the limit the number stays open in the buffer, as its next digit may come
                // with the next piece.
                if (pos >= limit || s[pos] >= 0x80) goto next;
                c = s[pos];
                width = 1;
            }
            {
                // c is the first character behind the number, and it is still unread when the
                // conversion is done.
                const int32_t converted = ConvertNumber(tokenizer, &level->current);
                if (converted != kJsonSuccess) FAIL(converted);
                FINISH();
                goto eat_whitespace;
            }

        case kArray:
        array_start:
            // Reached after a comma as well as after the opening bracket, so [1,] is an array of
            // one element.
            if (c == ']') {
                if (!MakeArray(tokenizer, *level)) FAIL(kJsonOutOfMemory);
                FINISH();
                CONSUME_WS_TO(finish_value);
            }
            // An element needs a level of its own, so this keeps depth at kJsonDepthLimit - 1 or
            // less. An empty array gets by without one.
            if (tokenizer->depth >= kJsonDepthLimit - 1) FAIL(kJsonDepth);
            // Set before the push, as finish_value finds the way back by it.
            level->state = kArrayAdd;
            ++tokenizer->depth;
            ResetLevel(tokenizer, tokenizer->depth);
            level = &tokenizer->levels[tokenizer->depth];
            // c is the first character of the element, and the new level gets it unread.
            goto eat_whitespace;

        case kArrayAdd:
        array_add : {
            JsonValue* child = tokenizer->child;
            // Taken out before the push: PushElement drops the value when it fails, and
            // JsonTokenizer_Reset must not drop it a second time.
            tokenizer->child = nullptr;
            if (!PushElement(tokenizer, child)) FAIL(kJsonOutOfMemory);
            level->state = kEatWhitespace;
            level->savedState = kArraySeparator;
            goto eat_whitespace;
        }

        case kArraySeparator:
        array_separator:
            if (c == ']') {
                if (!MakeArray(tokenizer, *level)) FAIL(kJsonOutOfMemory);
                FINISH();
                CONSUME_WS_TO(finish_value);
            }
            if (c == ',') {
                level->state = kEatWhitespace;
                level->savedState = kArray;
                CONSUME_WS_TO(array_start);
            }
            FAIL(kJsonArraySeparator);

        case kObjectFieldStart:
        object_field_start:
            // As with arrays, a comma leads here too, so {"a":1,} closes with one member.
            if (c == '}') {
                if (!MakeObject(tokenizer, *level)) FAIL(kJsonOutOfMemory);
                FINISH();
                CONSUME_WS_TO(finish_value);
            }
            // A key needs quotes of either kind; a bare word fails with kJsonPropertyName.
            if (c == '"' || c == '\'') {
                tokenizer->quote = char(c);
                JsonTextBuffer_Reset(buffer);
                tokenizer->zeroInBuffer = false;
                level->state = kObjectField;
                CONSUME();
            }
            FAIL(kJsonPropertyName);

        case kObjectFieldEnd:
        object_field_end:
            if (c == ':') {
                level->state = kEatWhitespace;
                level->savedState = kObjectValue;
                CONSUME_WS_TO(object_value);
            }
            FAIL(kJsonPropertySeparator);

        case kObjectValue:
        object_value:
            // Applies to scalars as well, because a member's value is read on a level of its own
            // whatever it is.
            if (tokenizer->depth >= kJsonDepthLimit - 1) FAIL(kJsonDepth);
            level->state = kObjectValueAdd;
            ++tokenizer->depth;
            ResetLevel(tokenizer, tokenizer->depth);
            level = &tokenizer->levels[tokenizer->depth];
            goto eat_whitespace;

        case kObjectValueAdd:
        object_add : {
            // Cleared before the push for the same reason as an array's element. A null pointer is
            // a valid child, as it stands for the literal null.
            JsonValue* child = tokenizer->child;
            tokenizer->child = nullptr;
            if (!PushMember(tokenizer, *level, child)) FAIL(kJsonOutOfMemory);
            level->state = kEatWhitespace;
            level->savedState = kObjectSeparator;
            goto eat_whitespace;
        }

        case kObjectSeparator:
        object_separator:
            if (c == '}') {
                if (!MakeObject(tokenizer, *level)) FAIL(kJsonOutOfMemory);
                FINISH();
                CONSUME_WS_TO(finish_value);
            }
            if (c == ',') {
                // The next key goes behind the ones this object already has in the key area, and
                // its offset replaces the last one in the level, which PushMember has copied.
                level->state = kEatWhitespace;
                level->savedState = kObjectFieldStart;
                CONSUME_WS_TO(object_field_start);
            }
            FAIL(kJsonValueSeparator);

        default:
            FAIL(kJsonUnexpectedCharacter);
        }
    }

done :
#undef CONSUME
#undef CONSUME_WS
#undef CONSUME_WS_TO
#undef FAIL
#undef APPEND
#undef FINISH
{
    const JsonTokenizerLevel& level = tokenizer->levels[tokenizer->depth];
    if (c == 0 && level.state != kFinish && level.savedState != kFinish) error = kJsonEndOfData;
    // Counted from the start of this call's text, not over all the pieces.
    tokenizer->charOffset = int64_t(pos);
    tokenizer->error = error;
    // kJsonContinue gives null as well, with the levels, stacks and buffer kept for the next call.
    if (error != kJsonSuccess) return nullptr;
    // The caller gets a reference of its own, so the root stays when the tokenizer is reset or
    // freed.
    return JsonValue_Retain(level.current);
}
}

// Parses one text with a tokenizer made for it. No further piece can come, so kJsonContinue is a
// final failure here: "12" with length 2 gives it, while length 3, which takes in the terminating
// zero, gives the number. error may be null.
JsonValue* Json_ParseLength(const char* text, int64_t length, int32_t* error) {
    JsonTokenizer* tokenizer = JsonTokenizer_Create();
    if (!tokenizer) {
        if (error) *error = kJsonOutOfMemory;
        return nullptr;
    }
    JsonValue* root = JsonTokenizer_Parse(tokenizer, text, length);
    // Has to be read before the tokenizer that holds it is freed.
    if (error) *error = tokenizer->error;
    JsonTokenizer_Free(tokenizer);
    return root;
}

// Reads up to the terminating zero. A failure comes back as a pointer made from the negated error
// number, so a caller must test for that before using the result as a value.
JsonValue* Json_Parse(const char* text) {
    int32_t error = kJsonSuccess;
    JsonValue* root = Json_ParseLength(text, -1, &error);
    if (error != kJsonSuccess) return reinterpret_cast<JsonValue*>(-intptr_t(error));
    return root;
}
