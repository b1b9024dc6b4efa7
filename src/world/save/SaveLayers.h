#pragma once
// A room's layers as the saved game keeps them: the layer fields and the
// background, tilemap, sprite and tile elements, in plain records. The layer
// store lives above the world and lends its layers through these hooks; the
// defaults, used when no store is installed, keep no layers (a room is
// written with none and the layers of a load are passed over).

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class CInstance;
class RoomModel;
class SaveStreamReader;
class SaveStreamWriter;

struct SavedBackgroundElement {
    bool visible = true, foreground = false;
    int32_t sprite = -1;
    bool tileX = false, tileY = false;
    float xscale = 1.0f, yscale = 1.0f;
    bool stretch = false;
    int32_t blend = 0xFFFFFF;
    float alpha = 1.0f, imageIndex = 0.0f, imageSpeed = 1.0f;
    int32_t speedType = 0;
};

struct SavedTilemapElement {
    int32_t tileset = -1;
    std::string name;
    float x = 0.0f, y = 0.0f;
    int32_t width = 0, height = 0; // cells
    float frame = 0.0f;
    std::vector<uint32_t> cells; // width x height, storage order
    uint32_t lastWord = 0x7FFFFFFF;
};

struct SavedSpriteElement {
    int32_t sprite = -1;
    float imageSpeed = 1.0f;
    int32_t speedType = 0;
    float xscale = 1.0f, yscale = 1.0f, angle = 0.0f;
    uint32_t blend = 0xFFFFFF;
    float alpha = 1.0f, x = 0.0f, y = 0.0f;
};

struct SavedTileElement {
    bool visible = true;
    int32_t tileset = -1;
    float x = 0.0f, y = 0.0f;
    int32_t width = 0, height = 0;
    float xscale = 1.0f, yscale = 1.0f, angle = 0.0f;
    uint32_t blend = 0xFFFFFF;
    float alpha = 1.0f;
    int32_t left = 0, top = 0;
};

struct SavedLayer {
    int32_t id = 0;
    std::string name;
    int32_t depth = 0;
    float xoffset = 0.0f, yoffset = 0.0f, hspeed = 0.0f, vspeed = 0.0f;
    bool visible = true, dynamic = false;
    int32_t beginScript = -1, endScript = -1; // -1 also for a method
    int32_t shader = -1;
    std::vector<SavedBackgroundElement> backgrounds;
    std::vector<SavedTilemapElement> tilemaps;
    std::vector<SavedSpriteElement> sprites;
    std::vector<SavedTileElement> tiles;
};

// The smallest layer record: empty name, no elements (ten words between the
// name and the four element counts).
constexpr size_t kSavedLayerMinBytes = 4 + 1 + 10 * 4 + 4 * 4;

// One layer record (Layer_WriteToStream's form).
void SaveLayer_Write(SaveStreamWriter& out, const SavedLayer& layer);
// False when the record runs past the stream or holds an impossible count.
bool SaveLayer_Read(SaveStreamReader& in, SavedLayer* layer);

struct SaveLayerHooks {
    // The room's layers in list order.
    std::vector<SavedLayer> (*collect)(RoomModel* room);
    // Replaces the room's layers by those of a load.
    void (*install)(RoomModel* room, std::vector<SavedLayer>&& layers);
    // Puts an instance of the current room on its layer.
    void (*addInstance)(RoomModel* room, CInstance* instance);
    // Forgets a room that is being deleted.
    void (*forget)(RoomModel* room);
};
// The hooks in use; null restores the defaults.
void SaveLayers_SetHooks(const SaveLayerHooks* hooks);
const SaveLayerHooks& SaveLayers_Hooks();
