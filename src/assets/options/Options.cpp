/*
 * Reads the options chunk, in either layout, into one shared record and passes some values on to
 * the runner and the renderer. Option_Load brings both layouts to the same flag word, derives the
 * separate bools from it with ApplyFlags, then reads the constants, whose position depends on the
 * layout. Two "@@" constants take effect as settings, while the rest are stored as text. A load
 * overwrites only the fields it reads, so Options_SetDefaults has to come first when nothing may
 * carry over. The last three functions turn display codes into real sizes and rates.
 */
#include "assets/options/Options.h"

#include "assets/datafile/DataFileError.h"
#include "assets/header/GameHeader.h"
#include "assets/services/RenderServices.h"
#include "core/base/DataFileView.h"
#include "core/services/GameOptions.h"
#include "core/services/ShellServices.h"

#include <cstdlib>
#include <cstring>

namespace {

GameOptionsRecord s_options;
// Kept outside the record, so replacing the record in Options_SetDefaults leaves it alone.
uint32_t s_drawColour = 0xFFFFFFFFu;

// Pairs a flag's bit number with the byte offset of its word in the old body: a non-zero word at
// 36 sets bit 7, kOptionSetDisplayMode.
struct OldSlot {
    int bit;
    uint64_t at;
};
// Where the old layout keeps each flag of the new one.
constexpr OldSlot kOldSlots[] = {
    {0, 0},   {1, 4},    {2, 8},    {3, 12},   {4, 16},   {5, 24},   {6, 28},   {7, 36},
    {8, 52},  {9, 60},   {10, 64},  {11, 68},  {12, 72},  {13, 76},  {14, 80},  {15, 88},
    {16, 92}, {17, 108}, {18, 116}, {20, 124}, {21, 128}, {22, 132}, {23, 136},
};
// Bits the new layout reads; 23 only for bytecode version 5 and above.
constexpr uint32_t kReadBits = 0x1 | 0x2 | 0x4 | 0x8 | 0x10 | 0x20 | 0x40 | 0x80 | 0x100 | 0x200 | 0x400 |
                               0x800 | 0x1000 | 0x2000 | 0x4000 | 0x8000 | 0x10000 | 0x20000 | 0x40000 |
                               0x100000 | 0x200000 | 0x400000 | 0x800000 | 0x1000000 | 0x2000000 | 0x10000000;

// The integer of a text the way C's atoi reads it.
int TextInt(const char* text) {
    return std::atoi(text);
}

// An integer in C notation: decimal, or hexadecimal after "0x".
uint32_t TextCInt(const char* text) {
    // Parsing in 64 bits and keeping the low 32 lets "0xFFFFFFFF" through, which a signed 32-bit
    // parse would clamp; "-1" gives the same word.
    return static_cast<uint32_t>(std::strtoll(text, nullptr, 0));
}

// Must run after the last change to flags, because the bools and GameOptions_Flags are copies that
// do not follow later edits.
void ApplyFlags(GameOptionsRecord& o) {
    o.audioEnabled = o.flags & kOptionAudio;
    o.showCursor = o.flags & kOptionShowCursor;
    o.setDisplayMode = o.flags & kOptionSetDisplayMode;
    o.altEnter = o.flags & kOptionAltEnter;
    o.freezeInactive = o.flags & kOptionFreezeInactive;
    o.errorsAbort = o.flags & kOptionErrorsAbort;
    o.sandboxOff = o.flags & kOptionSandboxOff;
    GameOptions_Flags = o.flags;
}

} // namespace

GameOptionsRecord& Game_Options() {
    return s_options;
}

uint32_t Options_DrawColour() {
    return s_drawColour;
}

void Options_SetDefaults() {
    // The bools take their own defaults here, not values derived from flags: showCursor and
    // altEnter are true while flags is 0, until a load runs ApplyFlags.
    s_options = GameOptionsRecord();
    GameOptions_Flags = 0;
}

bool Option_Load(const uint8_t* image, uint64_t length, uint32_t id, uint64_t bodyOffset, uint32_t size,
                 uint8_t bytecodeVersion) {
    const DataView file{image, length};
    const DataView body = file.Sub(bodyOffset, size);
    // Each read is checked against the chunk body, and a refusal reports the position in the file,
    // not in the chunk.
    auto word = [&](uint64_t at) {
        uint32_t v = 0;
        if (!body.U32(at, &v)) DataFile_Refuse(id, bodyOffset + at, "the options are cut short");
        return v;
    };
    GameOptionsRecord& o = s_options;
    // The sign picks the layout. In the old layout this same word is the one for bit 0, so it is
    // read again through kOldSlots.
    const int32_t marker = int32_t(word(0));
    uint64_t constantsAt;
    if (marker < 0) {
        // Leaves before the record is touched, so the earlier options stay in force.
        if (word(4) != 2) return false;
        // Bits outside the mask, such as 19 or 31, are dropped here and never reach the record.
        uint32_t flags = word(8) & kReadBits;
        if (bytecodeVersion < 5) flags &= ~kOptionBit23;
        o.flags = flags;
        o.scale = word(16);
        o.windowColour = word(20);
        o.colourDepth = int32_t(word(24));
        o.resolution = int32_t(word(28));
        o.frequency = int32_t(word(32));
        constantsAt = 60;
    } else {
        // Bits 24 and 25 are cleared; sandbox off stays as it was.
        uint32_t flags = o.flags & kOptionSandboxOff;
        for (const OldSlot& slot : kOldSlots) {
            if (slot.bit == 23 && bytecodeVersion < 5) continue;
            if (word(slot.at) != 0) flags |= 1u << slot.bit;
        }
        o.flags = flags;
        o.scale = word(20);
        o.windowColour = word(32);
        o.colourDepth = int32_t(word(40));
        o.resolution = int32_t(word(44));
        o.frequency = int32_t(word(48));
        constantsAt = 140;
    }
    // Has to come before ApplyFlags, so that the published GameOptions_Flags loses the bit as
    // well.
    if (Header_InAWindow()) o.flags &= ~kOptionFullScreen;
    o.hasWindowColour = true;
    ApplyFlags(o);

    const uint32_t count = word(constantsAt);
    // Each constant is two 4-byte offsets. In the new layout the count is at 60, so 2 constants
    // take bytes 64 to 79. Checking this first also stops a bad count from sizing the vector
    // below.
    if (!body.Contains(constantsAt + 4, uint64_t(count) * 8))
        DataFile_Refuse(id, bodyOffset + constantsAt, "%u constants do not fit the options chunk", count);
    // Names and values are checked before anything is taken.
    std::vector<std::pair<const char*, const char*>> pairs(count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t at = constantsAt + 4 + uint64_t(i) * 8;
        const uint32_t nameOffset = word(at), valueOffset = word(at + 4);
        // The text offsets count from the file start, so they go through file, not body.
        if (!file.Text(nameOffset, &pairs[i].first) || !file.Text(valueOffset, &pairs[i].second))
            DataFile_Refuse(id, bodyOffset + at, "constant %u names a text outside the file", i);
    }
    auto is = [](const char* name, const char* what) { return name && std::strcmp(name, what) == 0; };
    o.constantNames.clear();
    o.constantValues.clear();
    // The first pass applies the "@@" settings and the second stores the rest. If a name occurs
    // twice, the later value wins.
    for (const auto& [name, value] : pairs) {
        const char* text = value ? value : "";
        if (is(name, "@@SleepMargin")) {
            o.hasSleepMargin = true;
            o.sleepMargin = TextInt(text);
            Runner_Options().sleepMarginMs = o.sleepMargin;
        } else if (is(name, "@@DrawColour")) {
            s_drawColour = TextCInt(text);
            Render_Services().SetDrawColour(s_drawColour);
        }
    }
    for (const auto& [name, value] : pairs) {
        if (is(name, "@@SleepMargin") || is(name, "@@DrawColour")) continue;
        const char* text = value ? value : "";
        // Name and value are always added together, so the same index in both lists belongs to one
        // constant. VersionMajor and VersionMinor are stored here too, besides being parsed below.
        o.constantNames.emplace_back(name ? name : "");
        o.constantValues.emplace_back(text);
        if (is(name, "VersionMajor")) o.versionMajor = TextInt(text);
        if (is(name, "VersionMinor")) o.versionMinor = TextInt(text);
    }
    return true;
}

bool Options_Resolution(int code, int* width, int* height) {
    static constexpr int kSizes[][2] = {{320, 240},  {640, 480},   {800, 600},
                                        {1024, 768}, {1280, 1024}, {1600, 1200}};
    // Codes start at 1: code 3 gives 800 by 600. For a refused code the outputs are left
    // unwritten.
    if (code < 1 || code > 6) return false;
    *width = kSizes[code - 1][0];
    *height = kSizes[code - 1][1];
    return true;
}

int Options_Frequency(int code) {
    static constexpr int kHz[] = {60, 70, 85, 100, 120};
    // Code 4 gives 100.
    return code >= 1 && code <= 5 ? kHz[code - 1] : 0;
}

int Options_ColourDepth(int code) {
    return code == 1 ? 16 : code == 2 ? 32 : 0;
}
