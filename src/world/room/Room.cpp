/*
 * Decodes the room records of the data image into RoomModel objects and builds small in-memory
 * records for rooms that have none there. LoadFromRecord resets the model, has ChunkReader check
 * each offset, copies the settings, backgrounds and views, and then passes layer and sequence
 * lists on to their subsystems. Stored instances and tiles are not copied: the model keeps
 * pointers into the image and decodes a record when asked, so the image must outlive the room.
 * Loading also rewrites parts of the image, so a record is meant to be read once.
 */
#include "world/room/Room.h"

#include "assets/background/Background.h"
#include "assets/datafile/ChunkTable.h"
#include "assets/datafile/DataFileError.h"
#include "assets/header/GameHeader.h"
#include "core/base/DataCursor.h"
#include "core/code/CCode.h"
#include "core/code/CodeTable.h"
#include "core/services/GameDataInfo.h"
#include "world/camera/Camera.h"
#include "world/services/RoomServices.h"

#include <climits>
#include <cmath>
#include <cstring>

namespace {

constexpr uint32_t kRoom = ChunkId("ROOM");

// Hostile floats must not reach an undefined conversion: NaN gives 0 and
// values beyond int saturate.
int TruncateToInt(double v) {
    if (std::isnan(v)) return 0;
    // A double holds both int limits exactly, so these comparisons need no margin as they would
    // with a float.
    if (v >= 2147483647.0) return INT_MAX;
    if (v <= -2147483648.0) return INT_MIN;
    return int(v);
}

// Decides whether the code ids in room records mean anything. Without code, a room gets no
// creation code object and its instances register -1 in place of their ids.
bool GameHasCode() {
    const GameDataInfo& info = GameData_Info();
    return info.hasCodeEntries || info.compiledMode;
}

// Reads of one room record: every list and record must lie inside the ROOM
// chunk, texts inside the image. Offsets are file offsets. The record is
// patched in place, so At gives writable bytes.
struct ChunkReader : DataCursor {
    ChunkReader(uint8_t* image, uint64_t imageSize, uint64_t chunkAt, uint32_t chunkSize)
        : DataCursor(DataView{image + chunkAt, chunkSize}, DataView{image, imageSize}, kRoom,
                     "%s lies outside the chunk", chunkAt),
          image(image), imageView{image, imageSize} {}
    uint8_t* image;
    DataView imageView;

    // The bounds test is made against the chunk, but the pointer is formed from the image start
    // because offsets count from the start of the file. The length is 64 bits wide so that a
    // product such as count * 4 arrives unwrapped.
    uint8_t* At(uint64_t offset, uint64_t length, const char* what, uint32_t index) const {
        if (!Has(offset, length)) Refuse(offset, "%s %u lies outside the chunk", what, index);
        return image + offset;
    }
    // A pointer list at offset (0: empty): the record offsets, each checked
    // to hold recordSize bytes inside the chunk; empty slots stay 0 unless
    // refused.
    std::vector<uint32_t> List(uint32_t offset, uint32_t recordSize, uint32_t limit, bool emptySlots,
                               const char* what) const {
        std::vector<uint32_t> records;
        if (offset == 0) return records;
        const uint8_t* head = At(offset, 4, what, 0);
        const uint32_t count = Data_ReadLE32(head);
        // The limit protects fixed arrays: backgrounds and views pass kRoomSlotCount, so a list
        // index can be used directly as a slot index.
        if (count > limit) Refuse(offset, "%s count %u is above %u", what, count, limit);
        // The product must be 64-bit. A count of 0x40000000 times 4 would wrap to 0 in 32 bits and
        // pass the check, while here it is 4294967296 and is refused. The reserve below comes
        // after this check, so the chunk size bounds the memory it asks for.
        const uint8_t* entries = At(uint64_t(offset) + 4, uint64_t(count) * 4, what, count);
        records.reserve(count);
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t at = Data_ReadLE32(entries + uint64_t(i) * 4);
            if (at == 0 && !emptySlots) Refuse(offset, "%s %u is missing", what, i);
            // Each record is checked over its full size here, which is why the loops in
            // LoadFromRecord can read at image + offset without a further test.
            if (at != 0) At(at, recordSize, what, i);
            // Zeros are pushed too, so that an entry's position in the result stays its slot
            // number.
            records.push_back(at);
        }
        return records;
    }
    RoomRecordList RecordList(uint32_t offset, const char* what) const {
        RoomRecordList list;
        list.image = imageView;
        // Set even when the offset is 0, so an empty list in a record of sufficient level differs
        // from a record that has no such list.
        list.present = true;
        list.offset = offset;
        // Layer and sequence records are read by their own subsystems; here
        // only their first word must lie in the chunk.
        list.records = List(offset, 4, UINT32_MAX, true, what);
        return list;
    }
    // A list of plain words (sequence indexes) at offset: only the list
    // must lie in the chunk.
    RoomRecordList WordList(uint32_t offset, const char* what) const {
        RoomRecordList list;
        list.image = imageView;
        list.present = true;
        list.offset = offset;
        if (offset == 0) return list;
        const uint32_t count = Data_ReadLE32(At(offset, 4, what, 0));
        // The words are indexes and not offsets, so they are copied as they stand, zeros included,
        // and none is followed.
        const uint8_t* words = At(uint64_t(offset) + 4, uint64_t(count) * 4, what, count);
        list.records.reserve(count);
        for (uint32_t i = 0; i < count; ++i)
            list.records.push_back(Data_ReadLE32(words + uint64_t(i) * 4));
        return list;
    }
};

int32_t I32(const uint8_t* p, uint32_t at) {
    return int32_t(Data_ReadLE32(p + at));
}

} // namespace

// Twelve words of 4 bytes make up the 48 bytes of kRoomInstanceRecord, and the caller must have
// that many readable. Offsets 16 and 44 are the two code fields that LoadFromRecord rewrites.
RoomInstanceRecord Room_ReadInstanceRecord(const uint8_t* p) {
    RoomInstanceRecord r;
    r.x = I32(p, 0);
    r.y = I32(p, 4);
    r.object = I32(p, 8);
    r.id = I32(p, 12);
    r.creationCode = I32(p, 16);
    r.xscale = Data_ReadLEFloat(p + 20);
    r.yscale = Data_ReadLEFloat(p + 24);
    r.imageSpeed = Data_ReadLEFloat(p + 28);
    r.imageIndex = I32(p, 32);
    r.colour = Data_ReadLE32(p + 36);
    r.rotation = Data_ReadLEFloat(p + 40);
    r.preCreateCode = I32(p, 44);
    return r;
}

// Also twelve words, 48 bytes. The record is not kept in decoded form, so StoredTile runs this on
// each call.
RoomTileRecord Room_ReadTileRecord(const uint8_t* p) {
    RoomTileRecord r;
    r.x = I32(p, 0);
    r.y = I32(p, 4);
    r.background = I32(p, 8);
    r.left = I32(p, 12);
    r.top = I32(p, 16);
    r.width = I32(p, 20);
    r.height = I32(p, 24);
    r.depth = I32(p, 28);
    r.id = I32(p, 32);
    r.xscale = Data_ReadLEFloat(p + 36);
    r.yscale = Data_ReadLEFloat(p + 40);
    r.colour = Data_ReadLE32(p + 44);
    return r;
}

// Reset deletes what the pointers hold, which works here because the member initialisers have
// already set them to null. It also reads the game header, so constructing a room depends on that
// being available.
RoomModel::RoomModel() : self(this) {
    Reset();
}

RoomModel::~RoomModel() {
    // Shared creation code belongs to another room, and deleting it here would free it twice.
    if (!sharesCreationCode) delete creationCode;
    Physics_DestroyWorld(physicsWorld);
    Layer_FreeRoomLayers(this);
}

// Leaves the name, the record pointers, the stored instance and tile lists and the layer store as
// they are. LoadFromRecord and CreatePrivateRecord replace the stored lists themselves, and the
// destructor gives back the layer store.
void RoomModel::Reset() {
    caption.clear();
    hasCaption = false;
    hasCreationCodeText = false;
    // Ownership has to be tested before the flag is cleared below, or code shared with another
    // room would be deleted.
    if (!sharesCreationCode) delete creationCode;
    creationCode = nullptr;
    sharesCreationCode = false;
    width = 640;
    height = 480;
    speed = kRoomDefaultSpeed;
    persistent = false;
    colour = kRoomDefaultColour;
    showColour = true;
    physics = false;
    gravityX = gravityY = 0;
    pixelsToMetres = 0.0f;
    Physics_DestroyWorld(physicsWorld);
    // Cleared at once so that the destructor or a second Reset does not destroy the same world
    // again.
    physicsWorld = nullptr;
    const bool newMode = Game_Header().newMode;
    for (RoomBackground& b : backgrounds)
        b = RoomBackground{};
    for (RoomView& v : views) {
        // The surface number outlives the reset in both modes, so it is saved before the slot is
        // overwritten. The camera number survives in old mode; in new mode just the number is
        // dropped, and the camera itself is not destroyed here.
        const int surface = v.surface, camera = v.camera;
        v = RoomView{};
        v.surface = surface;
        // Only new mode hands the view's camera back.
        v.camera = newMode ? -1 : camera;
    }
    viewsEnabled = clearViewBackground = clearDisplayBuffer = false;
    tiles.clear();
    lastTileIndex = -1;
    recordLevel = 0;
    layerList = RoomRecordList{};
    sequenceList = RoomRecordList{};
}

// A null text and an empty one both store an empty string; hasName keeps them apart, and the
// registry names a slot only when it is set.
void RoomModel::SetName(const char* text) {
    hasName = text != nullptr;
    name = text ? text : "";
}

bool RoomModel::LoadFromRecord(uint8_t* image, uint64_t imageSize, uint64_t chunkAt, uint32_t chunkSize,
                               uint32_t recordOffset, int bytecodeVersion, bool newMode) {
    Reset();
    const ChunkReader r(image, imageSize, chunkAt, chunkSize);
    // The size of a record depends on a level stored inside it, so the check takes two steps:
    // first the 56 bytes every record has, then the full size computed from them.
    const uint8_t* head = r.At(recordOffset, kRoomRecordBase, "room record", recordOffset);
    const uint32_t flags = Data_ReadLE32(head + 36);
    // The level is the upper half of the flags word, read as signed. A word of 0x00020005 gives
    // level 2 and low bits 5: views are enabled, the view background is not cleared, and bit 4
    // turns the display buffer clearing off.
    const int level = int16_t(Data_ReadLE16(head + 38));
    uint32_t needed = kRoomRecordBase;
    // Version 5 at level 0 needs 56 bytes and version 6 needs 88. Level 2 needs 92 and level 3
    // needs 96, whatever the version, because the words at 88 and 92 are read by level alone.
    if (bytecodeVersion >= 6) needed = kRoomRecordPhysics;
    if (level >= 2) needed = kRoomRecordPhysics + 4;
    if (level >= 3) needed = kRoomRecordPhysics + 8;
    uint8_t* p = r.At(recordOffset, needed, "room record", recordOffset);
    record = p;
    recordBase = image;
    // Reset does not empty these lists, so pointers from an earlier record would otherwise stay in
    // front of the new ones.
    storedInstances.clear();
    storedTiles.clear();
    hasStoredInstances = false;

    const char* text = nullptr;
    if (!r.imageView.Text(Data_ReadLE32(p), &text))
        r.Refuse(recordOffset, "the room's name lies outside the file");
    SetName(text);
    if (!r.imageView.Text(Data_ReadLE32(p + 4), &text))
        r.Refuse(recordOffset, "the room's caption lies outside the file");
    hasCaption = text != nullptr;
    caption = text ? text : "";

    width = I32(p, 8);
    height = I32(p, 12);
    speed = I32(p, 16);
    persistent = Data_ReadLE32(p + 20) != 0;
    colour = Data_ReadLE32(p + 24);
    showColour = Data_ReadLE32(p + 28) != 0;
    if (GameHasCode()) {
        hasCreationCodeText = true;
        const int32_t code = I32(p, 32);
        // An id of -1 means no creation code. The new object is owned by this room, as Reset has
        // cleared sharesCreationCode.
        creationCode = code == -1 ? nullptr : new CCode(code, false);
    }
    viewsEnabled = (flags & 1) != 0;
    clearViewBackground = (flags & 2) != 0;
    // This bit is stored inverted: a set bit turns the clearing off.
    clearDisplayBuffer = (flags & 4) == 0;
    recordLevel = level;

    if (bytecodeVersion >= 6) {
        physics = Data_ReadLE32(p + 56) != 0;
        // Gravity is kept as whole numbers, so a stored 9.8 becomes 9 and reaches the physics
        // world as 9.0.
        gravityX = TruncateToInt(Data_ReadLEFloat(p + 76));
        gravityY = TruncateToInt(Data_ReadLEFloat(p + 80));
        pixelsToMetres = Data_ReadLEFloat(p + 84);
        // Every body length is divided by the scale.
        if (physics && !(std::isfinite(pixelsToMetres) && pixelsToMetres > 0.0f))
            DataFile_Refuse(kRoom, recordOffset, "the room's physics scale %g is not above 0",
                            double(pixelsToMetres));
        if (physics) {
            const GameHeader& header = Game_Header();
            // In new mode the update rate comes from the game header, otherwise from the room's
            // own speed, which must therefore be read before this point.
            const int updateSpeed = newMode ? TruncateToInt(header.gameSpeed) : speed;
            physicsWorld = Physics_CreateWorld(pixelsToMetres, updateSpeed);
            Physics_SetGravity(physicsWorld, float(gravityX), float(gravityY));
        }
    }

    const std::vector<uint32_t> bgs =
        r.List(Data_ReadLE32(p + 40), kRoomBackgroundRecord, kRoomSlotCount, true, "room background");
    for (size_t i = 0; i < bgs.size(); ++i) {
        // An empty entry leaves its slot at the defaults from Reset, and later entries keep their
        // positions.
        if (bgs[i] == 0) continue;
        const uint8_t* b = image + bgs[i];
        RoomBackground& slot = backgrounds[i];
        slot.visible = Data_ReadLE32(b) != 0;
        slot.foreground = Data_ReadLE32(b + 4) != 0;
        slot.index = I32(b, 8);
        slot.x = float(I32(b, 12));
        slot.y = float(I32(b, 16));
        slot.tileX = Data_ReadLE32(b + 20) != 0;
        slot.tileY = Data_ReadLE32(b + 24) != 0;
        slot.hspeed = float(I32(b, 28));
        slot.vspeed = float(I32(b, 32));
        slot.blend = 0xFFFFFF;
        slot.alpha = 1.0f;
        // A set word at 36 stretches the background over the room: a width of 640 over a
        // background 320 wide gives an xscale of 2. The room size must be known by now and the
        // background loaded, or the scale stays 1; a width or height of 0 is skipped to avoid the
        // division.
        if (Data_ReadLE32(b + 36) != 0 && Background_Exists(slot.index)) {
            const CBackground* background = Background_Get(slot.index);
            if (background->GetWidth() > 0) slot.xscale = float(width) / float(background->GetWidth());
            if (background->GetHeight() > 0) slot.yscale = float(height) / float(background->GetHeight());
        }
    }

    const std::vector<uint32_t> vs =
        r.List(Data_ReadLE32(p + 44), kRoomViewRecord, kRoomSlotCount, true, "room view");
    for (size_t i = 0; i < vs.size(); ++i) {
        if (vs[i] == 0) continue;
        const uint8_t* v = image + vs[i];
        RoomView& slot = views[i];
        slot.visible = Data_ReadLE32(v) != 0;
        slot.viewX = float(I32(v, 4));
        slot.viewY = float(I32(v, 8));
        slot.viewWidth = float(I32(v, 12));
        slot.viewHeight = float(I32(v, 16));
        slot.portX = I32(v, 20);
        slot.portY = I32(v, 24);
        slot.portWidth = I32(v, 28);
        slot.portHeight = I32(v, 32);
        slot.hborder = I32(v, 36);
        slot.vborder = I32(v, 40);
        slot.hspeed = I32(v, 44);
        slot.vspeed = I32(v, 48);
        slot.object = I32(v, 52);
        slot.angle = 0.0f;
        // Comes last because the camera is made from the filled slot. In old mode the slot keeps
        // the camera number that Reset left in it.
        if (newMode) slot.camera = Camera_CreateFromRoomView(slot);
    }

    const std::vector<uint32_t> instances =
        r.List(Data_ReadLE32(p + 48), kRoomInstanceRecord, UINT32_MAX, false, "room instance");
    if (instances.empty()) {
        // The list offset may lead to a count of 0. The image is then patched to say there is no
        // list, so a later reader of this record need not follow the offset.
        if (Data_ReadLE32(p + 48) != 0) Data_WriteLE32(p + 48, 0);
    } else {
        const bool hasCode = GameHasCode();
        hasStoredInstances = true;
        storedInstances.reserve(instances.size());
        for (uint32_t at : instances) {
            uint8_t* inst = image + at;
            storedInstances.push_back(inst);
            // Both code fields, creation at 16 and pre-create at 44, are replaced by the index
            // Code_AddEntry returns. The ids are lost from the image, so loading the same record
            // again would take these indexes for ids.
            for (uint32_t field : {16u, 44u}) {
                const int32_t id = I32(inst, field);
                const int index = Code_AddEntry(hasCode ? id : -1, false);
                Data_WriteLE32(inst + field, uint32_t(index));
            }
        }
    }

    const std::vector<uint32_t> tileList =
        r.List(Data_ReadLE32(p + 52), kRoomTileRecord, UINT32_MAX, false, "room tile");
    storedTiles.reserve(tileList.size());
    // Tile records are only pointed to and need no patching, unlike the instances.
    for (uint32_t at : tileList)
        storedTiles.push_back(image + at);

    if (level >= 2) {
        layerList = r.RecordList(Data_ReadLE32(p + 88), "room layer");
        // The layers are built from the room itself, after its settings, views and stored records
        // are in place.
        Layer_BuildRoomLayers(this, layerList);
    }
    if (level >= 3) {
        sequenceList = r.WordList(Data_ReadLE32(p + 92), "room sequence");
        Sequence_AddRoomSequences(this, sequenceList);
    }
    // Failure is never reported through the result: a bad record leaves by exception, with the
    // room partly filled and fit only to be dropped.
    return true;
}

void RoomModel::CreateEmptyRecord() {
    CreatePrivateRecord(kRoomDefaultSpeed);
}

// Gives a room without an image record one of the same layout, 96 bytes long. The speed and the
// two list offsets are its only nonzero words; the size stays 0 there while the model's own width
// and height are not touched.
void RoomModel::CreatePrivateRecord(int speedWord) {
    // Cleared through 87; the instance list at 88 and the tile list at 92
    // each hold a zero count.
    m_ownRecord.assign(kRoomRecordPhysics + 8, 0);
    Data_WriteLE32(m_ownRecord.data() + 16, uint32_t(speedWord));
    // Offsets in this block count from its own start, which is why recordBase is set to the block
    // as well: 88 leads to the instance count and 92 to the tile count.
    Data_WriteLE32(m_ownRecord.data() + 48, kRoomRecordPhysics);
    Data_WriteLE32(m_ownRecord.data() + 52, kRoomRecordPhysics + 4);
    // These pointers go into the vector's storage, so they have to be set again whenever
    // m_ownRecord is refilled.
    record = m_ownRecord.data();
    recordBase = m_ownRecord.data();
    // The pointer lists are emptied before the private copies they may point into.
    storedTiles.clear();
    storedInstances.clear();
    ownInstanceRecords.clear();
    ownTileRecords.clear();
    hasStoredInstances = false;
}
