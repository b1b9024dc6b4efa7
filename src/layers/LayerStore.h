#pragma once
// The room layer store: each running or registry room keeps an ordered list
// of layers (ascending depth), each layer an ordered list of elements
// (backgrounds, instances, sprites, tilemaps), and a map from instance id to
// its instance element. Layers_Install puts the store behind the world's
// layer hooks.

#include "world/services/Layers.h"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

constexpr int kLayerTypeBackground = 1;
constexpr int kLayerTypeInstances = 2;
constexpr int kLayerTypeAssets = 3;
constexpr int kLayerTypeTiles = 4;

constexpr int kElementBackground = 1;
constexpr int kElementInstance = 2;
constexpr int kElementSprite = 4;
constexpr int kElementTilemap = 5;
constexpr int kElementTile = 7;
// A tilemap's last word before anything set it.
constexpr uint32_t kTilemapLastWordNew = 0x7FFFFFFF;

struct CLayerElement {
    int type = 0;
    int id = -1;
    std::string name;
    CLayer* layer = nullptr;
    // Instance elements.
    int instanceId = -1;
    CInstance* instance = nullptr;
    // Background and sprite elements.
    int spriteIndex = -1;
    float imageIndex = 0.0f;
    float imageSpeed = 0.0f;
    int speedType = 0; // 1: frames per game frame, else frames per second
    bool visible = true, foreground = false, htiled = false, vtiled = false, stretch = false;
    float x = 0.0f, y = 0.0f, xscale = 1.0f, yscale = 1.0f, angle = 0.0f;
    uint32_t blend = 0xFFFFFF;
    float alpha = 1.0f;
    // Tilemap and tile elements (tiles: width and height in pixels).
    int tilesetIndex = -1;
    int width = 0, height = 0;
    float frame = 0.0f;
    std::vector<uint32_t> cells; // width x height once set, storage order
    uint32_t lastWord = kTilemapLastWordNew;
    int sourceLeft = 0, sourceTop = 0; // tile elements
};

struct CLayer {
    int id = -1;
    int depth = 0;
    float x = 0.0f, y = 0.0f;
    float hspeed = 0.0f, vspeed = 0.0f;
    bool visible = true;
    bool dynamic = false;
    std::string name;
    int beginScript = -1, endScript = -1; // -1 also for a method
    int shader = -1;
    std::vector<std::unique_ptr<CLayerElement>> elements;
};

struct RoomLayerStore {
    std::vector<std::unique_ptr<CLayer>> layers; // ascending depth
    std::unordered_map<int, CLayerElement*> instanceElements;
};

// Puts the store behind the world's layer hooks and the saved game's.
void Layers_Install();
// The room's layers in list order; empty for none.
const std::vector<std::unique_ptr<CLayer>>& Layer_List(const RoomModel* room);
// The first dynamic layer at depth, null when none.
CLayer* Layer_FindDynamicAtDepth(RoomModel* room, int depth);
// The id the next layer made at run time gets; raised past every id read.
int Layer_NextId();
