/*
 * Decodes the header chunk into one shared GameHeader in two passes. Both begin with Open, which
 * checks the chunk size against what the bytecode version needs before the fields at fixed offsets
 * are read. The first pass takes the names, flags and layout switches; the second rereads a few
 * fields and adds the room order and game speed, relying on newMode from the first. Room lookups
 * go back to the data image and answer only once the second pass has run.
 */
#include "assets/header/GameHeader.h"

#include "assets/datafile/ChunkTable.h"
#include "assets/datafile/DataFileError.h"
#include "assets/datafile/DataImage.h"
#include "core/base/DataCursor.h"
#include "core/base/DataFileView.h"
#include "core/code/VariableRegistry.h"
#include "core/services/ShellServices.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

GameHeader s_header;

// The header bytes a version needs, up to and including the room order
// count; the list and the speed are checked once the count is known.
uint64_t NeededSize(uint8_t v) {
    uint64_t need = 48; // up to the major version at +44
    if (v >= 8) need = 72;
    if (v >= 10) need = 104;
    if (v >= 12) need = 120;
    if (v >= 13) need = 124;
    // The maximum matters at version 8: the steps above give 72, but its room order count at 100
    // needs 104 bytes.
    return std::max(need, Header_RoomOrderAt(v) + 4);
}

// Reads of the header's body by offsets inside it; the texts it names lie
// anywhere in the file.
struct HeaderReader : DataCursor {
    HeaderReader(const DataView& file, uint32_t id, uint64_t bodyOffset, uint32_t size)
        : DataCursor(file.Sub(bodyOffset, size), file, id, "the header is cut short", bodyOffset) {}

    uint32_t U32(uint64_t at) const { return U32At(Origin() + at, "header word"); }
    // A text field copied; offset 0 gives none.
    bool Text(uint64_t at, std::string* out) const {
        const uint32_t offset = U32(at);
        const char* text = nullptr;
        if (!Texts().Text(offset, &text)) Refuse(Origin() + at, "header text offset %u lies outside the file", offset);
        if (!text) return false;
        *out = text;
        return true;
    }
};

HeaderReader Open(const uint8_t* image, uint64_t length, uint32_t id, uint64_t bodyOffset, uint32_t size) {
    HeaderReader r(DataView{image, length}, id, bodyOffset, size);
    // The version byte has to be read before the size check, because it decides how many bytes the
    // header must have.
    uint8_t version = 0;
    if (!r.View().U8(1, &version)) r.Outside(bodyOffset, "header");
    if (size < NeededSize(version))
        r.Refuse(bodyOffset, "a header of bytecode version %u needs %llu bytes, it has %u", version,
                 static_cast<unsigned long long>(NeededSize(version)), size);
    return r;
}

void ReadWindow(const HeaderReader& r, GameHeader& h) {
    // Older headers are only required to have 48 bytes, so the words at 60 to 68 may lie past
    // their end.
    if (h.bytecodeVersion < 8) return;
    h.windowWidth = r.U32(60);
    h.windowHeight = r.U32(64);
    h.infoFlags = r.U32(68);
    // Both passes reread the flags, so the command line has to override the full-screen bit here
    // each time.
    if (Header_InAWindow()) h.infoFlags &= ~kHeaderFullScreen;
}

} // namespace

GameHeader& Game_Header() {
    return s_header;
}

// The count moves back as fields are placed before it: version 10 has a text offset at 100, where
// versions 8 and 9 have the count. Versions from 14 on share 128.
uint64_t Header_RoomOrderAt(uint8_t v) {
    if (v <= 7) return 36;
    if (v <= 9) return 100;
    if (v == 10) return 104;
    if (v == 11) return 112;
    if (v == 12) return 120;
    if (v == 13) return 124;
    return 128;
}

bool Header_InAWindow() {
    for (int i = 0; i < Runner_ParameterCount(); ++i) {
        const char* p = Runner_Parameter(i);
        if (p && std::strcmp(p, "-inawindow") == 0) return true;
    }
    return false;
}

void Header_ReadFirstPass(const uint8_t* image, uint64_t length, uint32_t id, uint64_t bodyOffset,
                          uint32_t size) {
    HeaderReader r = Open(image, length, id, bodyOffset, size);
    GameHeader& h = s_header;
    h.address = image + bodyOffset;
    h.size = size;
    r.View().U8(0, &h.debugByte);
    r.View().U8(1, &h.bytecodeVersion);
    if (!r.Text(4, &h.gameFileName)) h.gameFileName.clear();
    if (!r.Text(8, &h.configName)) h.configName = "Default";
    h.hasProjectName = r.Text(40, &h.projectName);
    if (!h.hasProjectName) h.projectName.clear();
    h.gameId = r.U32(20);
    h.majorVersion = int32_t(r.U32(44));
    const uint8_t v = h.bytecodeVersion;
    // Below version 10 the word at 100 is not a text offset; at 8 and 9 it is the room order
    // count.
    if (v >= 10 && r.U32(100) != 0) h.hasDisplayName = r.Text(100, &h.displayName);
    // The low word comes first, so feature bit 57 is bit 25 of the word at 116. Versions without
    // these words get every feature bit set.
    h.featureFlags = v >= 12 ? uint64_t(r.U32(112)) | uint64_t(r.U32(116)) << 32 : ~uint64_t(0);
    if (v >= 13) h.steamAppId = r.U32(120);
    ReadWindow(r, h);
    // An earlier setting from the command line stays.
    if (h.infoFlags & kHeaderNoExternalCalls) h.noExternalCalls = true;
    h.formatNumber = 800;
    h.newLayout = v >= 15;
    h.newMode = h.majorVersion >= 2;
    Code_Variable_SetLegacyLayout(!h.newLayout);
}

bool Game_ReadHeader(const uint8_t* image, uint64_t length, uint32_t id, uint64_t bodyOffset, uint32_t size) {
    HeaderReader r = Open(image, length, id, bodyOffset, size);
    GameHeader& h = s_header;
    h.address = image + bodyOffset;
    h.size = size;
    r.View().U8(1, &h.bytecodeVersion);
    const uint8_t v = h.bytecodeVersion;
    h.gameId = r.U32(20);
    h.lastInstanceId = r.U32(12);
    h.lastTileId = r.U32(16);
    ReadWindow(r, h);

    const uint64_t at = Header_RoomOrderAt(v);
    h.roomOrderCount = r.U32(at);
    // Open vouches only for the count word, so the list is checked here. The product is taken in
    // 64 bits because a large count times 4 would wrap in 32.
    if (!r.View().Contains(at + 4, uint64_t(h.roomOrderCount) * 4))
        r.Refuse(bodyOffset + at, "the room order of %u rooms is larger than the header", h.roomOrderCount);
    h.roomOrderOffset = bodyOffset + at + 4;
    h.read = true;

    // Cleared first, so a header without a speed does not keep the flag of an earlier load.
    h.hasGameSpeed = false;
    if (v >= 14 && h.newMode) {
        // The speed lies 40 bytes past the end of the room list: at version 14 with 3 rooms, 128 +
        // 4 + 12 + 40 = 184.
        const uint64_t speedAt = at + 4 + uint64_t(h.roomOrderCount) * 4 + 40;
        float speed = 0;
        if (!r.View().F32(speedAt, &speed))
            r.Refuse(bodyOffset + speedAt, "the game speed lies past the end of the header");
        // The frame loop turns the rate into whole microseconds and frames:
        // a speed past any clock (or not a number) would wait a whole second
        // a frame instead of none.
        if (std::isnan(speed)) speed = 0.0f;
        h.gameSpeed = std::min(speed, kHeaderMaxGameSpeed);
        h.hasGameSpeed = true;
        GameSpeedTimer::SetFPS(h.gameSpeed);
    }
    return true;
}

int Header_RoomOrder(uint32_t i) {
    const GameHeader& h = s_header;
    if (!h.read || i >= h.roomOrderCount) return -1;
    // The stored offset is resolved against the registered data image, not the pointer given to
    // Game_ReadHeader, so both must be the same block.
    const DataView image = DataFile_ImageView();
    uint32_t room = 0;
    if (!image.U32(h.roomOrderOffset + uint64_t(i) * 4, &room)) return -1;
    return int(room);
}

bool Header_ScriptObjects() {
    return (s_header.infoFlags & kHeaderScriptObjects) != 0;
}
