#pragma once
// A room as the registry keeps it: its settings, 8 background and 8 view
// slots, its stored instance and tile records (used in place in the data
// image), what its record carries for the layers and sequences, its physics
// settings and creation code. Registry rooms never run; the running room is
// built from one when the room is entered.
//
// The core's CRoom (core/services/Instance.h) is the running room's instance
// list; the registry's room is RoomModel so that the two never collide.

#include "core/base/DataFileView.h"
#include "core/services/Instance.h"

#include <cstdint>
#include <string>
#include <vector>

class CCode;
class CPhysicsWorld;
struct RoomLayerStore;

constexpr int kRoomSlotCount = 8;
constexpr uint32_t kRoomDefaultColour = 0xC0C0C0;
constexpr int kRoomDefaultSpeed = 30;

// Record sizes of the ROOM chunk.
constexpr uint32_t kRoomRecordBase = 56;    // through the tile list
constexpr uint32_t kRoomRecordPhysics = 88; // bytecode version 6 or more
constexpr uint32_t kRoomBackgroundRecord = 40;
constexpr uint32_t kRoomViewRecord = 56;
constexpr uint32_t kRoomInstanceRecord = 48;
constexpr uint32_t kRoomTileRecord = 48;

struct RoomBackground {
    bool visible = false;
    bool foreground = false;
    int index = -1;
    float x = 0.0f, y = 0.0f;
    bool tileX = true, tileY = true;
    float hspeed = 0.0f, vspeed = 0.0f;
    float xscale = 1.0f, yscale = 1.0f;
    int blend = 0xFFFFFF;
    float alpha = 1.0f;
};

struct RoomView {
    bool visible = false;
    float viewX = 0.0f, viewY = 0.0f, viewWidth = 640.0f, viewHeight = 480.0f;
    int portX = 0, portY = 0, portWidth = 640, portHeight = 480;
    float angle = 0.0f;
    int hborder = 32, vborder = 32;
    int hspeed = -1, vspeed = -1;
    int object = -1;
    int surface = -1;
    int camera = -1;
};

struct RoomTile {
    float x = 0.0f, y = 0.0f;
    int background = -1;
    int left = 0, top = 0, width = 0, height = 0;
    float depth = 0.0f;
    int id = 0;
    float xscale = 1.0f, yscale = 1.0f;
    int blend = 0xFFFFFF;
    float alpha = 1.0f;
    bool visible = true;
};

// One stored instance record decoded. After the room is read, the two code
// fields hold code-table indexes, not code ids.
struct RoomInstanceRecord {
    int x = 0, y = 0;
    int object = -1;
    int id = 0;
    int creationCode = -1;
    float xscale = 1.0f, yscale = 1.0f;
    float imageSpeed = 1.0f;
    int imageIndex = 0;
    uint32_t colour = 0xFFFFFFFF;
    float rotation = 0.0f;
    int preCreateCode = -1;
};

// One stored tile record decoded.
struct RoomTileRecord {
    int x = 0, y = 0;
    int background = -1;
    int left = 0, top = 0, width = 0, height = 0;
    int depth = 0;
    int id = 0;
    float xscale = 1.0f, yscale = 1.0f;
    uint32_t colour = 0xFFFFFFFF;
};

RoomInstanceRecord Room_ReadInstanceRecord(const uint8_t* record);
RoomTileRecord Room_ReadTileRecord(const uint8_t* record);

// A list of the record kept for the layer or sequence subsystem: the list's
// file offset and its words: the layers' record offsets (0 = empty slot),
// checked against the chunk, or the sequence indexes as stored.
struct RoomRecordList {
    DataView image; // the whole data image, for the records' own reads
    bool present = false;
    uint32_t offset = 0;
    std::vector<uint32_t> records;
};

class RoomModel : public CRoom {
public:
    RoomModel();
    ~RoomModel();
    RoomModel(const RoomModel&) = delete;
    RoomModel& operator=(const RoomModel&) = delete;

    // Back to the defaults (frees the creation code and the physics world).
    void Reset();
    // Fills the room from the record at recordOffset in the image; every list
    // and record must lie inside chunk (a view of the ROOM chunk; file
    // offset chunkAt). Throws DataFileError (through DataFile_Refuse) on
    // anything outside. Writes code-table indexes into the stored instance
    // records of the image.
    bool LoadFromRecord(uint8_t* image, uint64_t imageSize, uint64_t chunkAt, uint32_t chunkSize,
                        uint32_t recordOffset, int bytecodeVersion, bool newMode);
    // An in-memory record for a room made at run time: speed 30, empty
    // instance and tile lists.
    void CreateEmptyRecord();
    void SetName(const char* text);

    int StoredInstanceCount() const { return int(storedInstances.size()); }
    int StoredTileCount() const { return int(storedTiles.size()); }
    RoomInstanceRecord StoredInstance(int i) const {
        return Room_ReadInstanceRecord(storedInstances[size_t(i)]);
    }
    RoomTileRecord StoredTile(int i) const { return Room_ReadTileRecord(storedTiles[size_t(i)]); }

    int lastTileIndex = -1;
    RoomModel* self = nullptr;
    std::string caption;
    bool hasCaption = false;
    int speed = kRoomDefaultSpeed;
    int width = 640, height = 480;
    bool persistent = false;
    uint32_t colour = kRoomDefaultColour;
    bool showColour = true;
    RoomBackground backgrounds[kRoomSlotCount];
    bool viewsEnabled = false;
    bool clearViewBackground = false;
    bool clearDisplayBuffer = false;
    RoomView views[kRoomSlotCount];
    bool hasCreationCodeText = false; // the empty creation code text copy
    CCode* creationCode = nullptr;    // owned unless sharesCreationCode
    bool sharesCreationCode = false;  // a running room uses its registry room's
    bool physics = false;
    int gravityX = 0, gravityY = 0;
    float pixelsToMetres = 0.0f;
    CPhysicsWorld* physicsWorld = nullptr; // owned
    int recordLevel = 0;

    const uint8_t* record = nullptr;     // the ROOM record, or the in-memory one
    const uint8_t* recordBase = nullptr; // what the record's offsets are relative to

    std::vector<RoomTile> tiles; // running tiles
    std::vector<uint8_t*> storedTiles;
    std::vector<uint8_t*> storedInstances;
    bool hasStoredInstances = false;
    std::string name;
    bool hasName = false;
    bool ownsCopies = false;

    RoomRecordList layerList;    // record level 2 or more
    RoomRecordList sequenceList; // record level 3 or more

    // The layer store's part of the room (src/layers); freed with the room.
    RoomLayerStore* layerStore = nullptr;
    // Instance ids in the order CopyFrom created them; consumed by the
    // room start.
    std::vector<int> creationOrder;

    // Private copies of stored records (rooms that own copies, and rooms
    // given records by room_instance_add); storedInstances / storedTiles
    // point into them.
    std::vector<std::vector<uint8_t>> ownInstanceRecords;
    std::vector<std::vector<uint8_t>> ownTileRecords;
    // A private record laid out like CreateEmptyRecord's, speed word given.
    void CreatePrivateRecord(int speedWord);
    // The in-memory record block, null when the room uses one of the image.
    const uint8_t* OwnRecordBlock() const { return m_ownRecord.empty() ? nullptr : m_ownRecord.data(); }

private:
    std::vector<uint8_t> m_ownRecord; // the in-memory record
};
