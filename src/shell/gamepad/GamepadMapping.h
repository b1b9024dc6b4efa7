#pragma once
// The gamepad mapping database: for a raw controller known by its product
// GUID, which raw button, axis or hat stands for each of 21 named controls.
// Lines are "GUID,name,key:value,...". Later mappings win over earlier ones
// with the same GUID and platform.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

constexpr int kGamepadElementCount = 21;
// Longest mapping line read; longer ones are refused.
constexpr size_t kGamepadMappingLineMax = 1024;

enum GamepadElementKind : int32_t { kElementUnset = 0, kElementAxis = 1, kElementButton = 2, kElementHat = 3 };
constexpr int32_t kElementPositiveHalf = 1, kElementNegativeHalf = 2, kElementInverted = 4;

struct GamepadElement {
    int32_t kind = kElementUnset;
    int32_t index = -1;
    int32_t hatMask = -1;
    int32_t flags = 0;
};

// Platform numbers of a mapping.
constexpr int32_t kMappingWindows = 0, kMappingMacOs = 1, kMappingAndroid = 4, kMappingLinux = 6;

struct GamepadMapping {
    GamepadMapping* next = nullptr;
    std::string guid;
    std::string name;
    int32_t platform = kMappingWindows;
    bool inDatabase = false;
    GamepadElement elements[kGamepadElementCount];

    // Fills one element from its value text; false (logged, element kept)
    // when the text is not a value.
    bool ParseElement(int element, const char* value);
    std::string ToText() const;
    bool HasElements() const;
};

// The element number of a key (case ignored), or -1.
int GamepadMapping_ElementOfKey(const char* key, size_t length);

// Adds every mapping line of length bytes of text; the number added.
int GamepadMapping_ParseText(const char* text, size_t length);
// The whole text as one mapping (not in the database); null when it lacks
// its two commas or is too long.
std::unique_ptr<GamepadMapping> GamepadMapping_ParseLine(const char* text);
// Puts a mapping at the head of the database, which owns it from then on.
void GamepadMapping_Add(std::unique_ptr<GamepadMapping> mapping);
// The save area's file, else the bundle's; 0 when neither exists.
int GamepadMapping_LoadFile(const char* name);
GamepadMapping* GamepadMapping_FindByGuid(const uint8_t guid[16]);
// The mapping database's text, latest first, one line each.
std::string GamepadMapping_DatabaseText();
// Built-in text, "gamecontrollerdb.txt", then the environment variable.
void GamepadMapping_LoadStartup();
void GamepadMapping_Clear();
// 48 lines: a comment, then 47 mappings.
const char* GamepadMapping_BuiltinText();
