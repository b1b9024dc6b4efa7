/*
 * Fills the virtual button table from an ini section and turns pointers that lie inside a button
 * into key or mouse button flags. Loading marks each filled entry as in use, and the update looks
 * at marked entries only. The update keeps the hits of the step before as a bit mask, bit i for
 * table entry i, and tells a press, a hold and a release apart by comparing it with the new one.
 */
#include "shell/VirtualButtonInput.h"

#include "core/code/ConstantTable.h"
#include "core/memory/MemoryManager.h"
#include "core/value/ValueConversion.h"
#include "data/file/IniFile.h"
#include "data/file/LoadSave.h"
#include "shell/WindowGeometry.h"
#include "world/input/InputState.h"
#include "world/room/RoomRun.h"
#include "world/save/VirtualButtons.h"

#include <cctype>
#include <cmath>
#include <cstring>

namespace {

constexpr const char* kSection = "IO_VIRTUAL_BUTTONS";
// Hits are a 32-bit mask: entries past 31 never react.
constexpr int kHitMaskBits = 32;

std::string s_textureName;

// The low 8 bits of the named constant (case ignored), 0 when none.
int VirtualButton_ConstantByte(const char* name) {
    // A constant of 321 (0x141) gives 65; one that is missing, infinite or not a number gives 0,
    // which the callers store as no key or button.
    RValue value;
    RValue_MakeUndefined(&value);
    if (!Code_Constant_FindNoCase(name, &value)) return 0;
    const double real = RValue_ToReal(&value);
    value.Free();
    if (!std::isfinite(real)) return 0;
    return int(int64_t(real) & 0xFF);
}

// A VK_ name goes through the constant table; other text counts by its first byte as it stands, so
// "A" gives 65 and "a" gives 97. MB_ names give 0 here because the update tries the key first and
// would never reach the mouse button otherwise.
int VirtualButton_KeyOf(const char* text) {
    if (!text) return 0;
    if (std::strncmp(text, "VK_", 3) == 0) return VirtualButton_ConstantByte(text);
    if (std::strncmp(text, "MB_", 3) == 0) return 0;
    if (std::isspace(static_cast<unsigned char>(text[0]))) return 0;
    return static_cast<unsigned char>(text[0]);
}

int VirtualButton_MouseOf(const char* text) {
    if (!text || std::strncmp(text, "MB_", 3) != 0) return 0;
    return VirtualButton_ConstantByte(text);
}

} // namespace

void IO_LoadVirtualButtons(IniFile* ini) {
    if (!ini) return;
    const int n = ini->ReadInt(kSection, "NUM_BUTTONS", 0);
    // A section without TEXTURE keeps the name read before.
    if (const char* texture = ini->ReadString(kSection, "TEXTURE", nullptr)) s_textureName = texture;
    VirtualButton* table = VirtualButton_Table();
    for (int i = 0; i < n; ++i) {
        const int entry = IO_FindFreeVirtualButton();
        // A full table stays full for the rest of the section.
        if (entry < 0) break;
        char section[32];
        std::snprintf(section, sizeof section, "IO_BUTTON_%d", i);
        VirtualButton& b = table[entry];
        b.x = ini->ReadInt(section, "X", 0);
        b.y = ini->ReadInt(section, "Y", 0);
        b.width = ini->ReadInt(section, "W", 0);
        b.height = ini->ReadInt(section, "H", 0);
        b.u = ini->ReadInt(section, "U", 0);
        b.v = ini->ReadInt(section, "V", 0);
        // Wrapping sums, as the hostile file may give any integers.
        b.right = int32_t(uint32_t(b.x) + uint32_t(b.width));
        b.bottom = int32_t(uint32_t(b.y) + uint32_t(b.height));
        b.key = VirtualButton_KeyOf(ini->ReadString(section, "KEY", nullptr));
        b.mouseButton = VirtualButton_MouseOf(ini->ReadString(section, "BUTTON", nullptr));
        // Without this flag the update would pass over the entry.
        b.flags = kVirtualButtonInUse;
    }
}

void IO_LoadVirtualButtonsFile(const std::string& path) {
    if (path.empty()) return;
    size_t length = 0;
    char* text = LoadSave_ReadWholeFile(path.c_str(), &length);
    if (!text) return;
    IniFile* ini = IniFile::OpenFromString(text, length);
    // Freed before the ini is read, so the IniFile must keep no pointer into this text. A null ini
    // is fine below: the loader returns at once and delete does nothing.
    MemoryManager::Free(text);
    IO_LoadVirtualButtons(ini);
    delete ini;
}

void IO_UpdateVirtualButtons() {
    if (VirtualButton_Count() <= 0) return;
    VirtualButton* table = VirtualButton_Table();
    const int count = std::min(VirtualButton_Count(), kHitMaskBits);
    IOState& io = IO_State();
    uint32_t hits = 0;
    for (PointerSlot& slot : io.pointers) {
        // Only slots with the top bit set count, and each is cleared once tested, so a pointer
        // must be reported again to count in the next step.
        if (!(slot.state & 0x80000000u)) continue;
        float gx = 0.0f, gy = 0.0f;
        GUI_TransformPoint(float(slot.x), float(slot.y), &gx, &gy);
        // The bounds keep the casts to int in range, as converting a larger or non-finite float is
        // undefined.
        if (std::isfinite(gx) && std::isfinite(gy) && std::fabs(gx) < 2e9f && std::fabs(gy) < 2e9f) {
            const int x = int(gx), y = int(gy);
            for (int i = 0; i < count; ++i) {
                const VirtualButton& b = table[i];
                // Right and bottom edges are outside: x 10 with width 20 covers 10 to 29.
                // Overlapping buttons can all be hit by one pointer.
                if ((b.flags & kVirtualButtonInUse) && b.x <= x && x < b.right && b.y <= y && y < b.bottom)
                    hits |= 1u << i;
            }
        }
        slot.state = 0;
    }
    uint32_t& previous = VirtualButton_PreviousHits();
    // With previous 0b011 and hits 0b101, changed is 0b110: entry 0 is down, entry 1 released and
    // entry 2 pressed. The down flag therefore starts one step after the pressed flag.
    const uint32_t changed = hits ^ previous;
    for (int i = 0; i < count; ++i) {
        const VirtualButton& b = table[i];
        if (!(b.flags & kVirtualButtonInUse)) continue;
        const bool now = (hits >> i) & 1, edge = (changed >> i) & 1;
        uint8_t *pressed = nullptr, *down = nullptr, *released = nullptr;
        if (b.key != 0) {
            // The code indexes the key arrays below, so one outside them is skipped.
            if (b.key < 0 || b.key >= kInputKeyCount) continue;
            pressed = &io.keyPressed[b.key];
            down = &io.keyDown[b.key];
            released = &io.keyReleased[b.key];
        } else if (b.mouseButton >= 1 && b.mouseButton <= kInputMouseButtons) {
            const int m = InputMouseIndex(0, b.mouseButton);
            pressed = &io.mousePressed[m];
            down = &io.mouseDown[m];
            released = &io.mouseReleased[m];
        } else {
            continue;
        }
        *pressed |= uint8_t(now && edge);
        *down |= uint8_t(now && !edge);
        *released |= uint8_t(!now && edge);
    }
    previous = hits;
}

const std::string& VirtualButton_TextureName() {
    return s_textureName;
}

void VirtualButtons_Install() {
    // Starts from the current hooks so that the other entries stay as they are.
    InputWindowHooks input = IO_WindowHooks();
    input.virtualButtonsUpdate = IO_UpdateVirtualButtons;
    IO_SetWindowHooks(input);
    // Every room end clears the buttons.
    RoomRun_AddListener(RoomRunEvent::RoomEnded, IO_ClearVirtualButtons);
}
