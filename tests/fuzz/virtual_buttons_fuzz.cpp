// Hostile virtual-button inputs. The first byte picks the reader: an
// options file's "IO_VIRTUAL_BUTTONS" section (then a step of pointers
// over the buttons it made), or the saved game's button section, which
// must either be refused whole or load and save again into the same bytes.
#include "core/base/Console.h"
#include "data/buffer/Buffer.h"
#include "data/file/IniFile.h"
#include "shell/VirtualButtonInput.h"
#include "world/input/InputState.h"
#include "world/save/SaveStream.h"
#include "world/save/VirtualButtons.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

void FuzzButtonsFromIni(const uint8_t* data, size_t size) {
    std::unique_ptr<IniFile> ini(IniFile::OpenFromString(reinterpret_cast<const char*>(data), size));
    IO_LoadVirtualButtons(ini.get());
    // Pointers at points the input chooses, as many as fit.
    IOState& io = IO_State();
    for (size_t i = 0; i + 8 <= size && i / 8 < size_t(kPointerSlots); i += 8) {
        PointerSlot& slot = io.pointers[i / 8];
        slot.state = kPointerPressed;
        std::memcpy(&slot.x, data + i, 4);
        std::memcpy(&slot.y, data + i + 4, 4);
    }
    IO_UpdateVirtualButtons();
    IO_UpdateVirtualButtons();
}

void FuzzButtonsFromSave(const uint8_t* data, size_t size) {
    SaveStreamReader in(data, size, 1);
    std::vector<VirtualButton> parsed;
    if (!VirtualButton_Parse(in, &parsed)) return;
    if (parsed.size() > size_t(kVirtualButtonCapacity)) std::abort();
    VirtualButton_Apply(parsed);
    IBuffer written; // grows, alignment 1
    SaveStreamWriter out(&written);
    VirtualButton_WriteAll(out);
    const size_t used = in.Position();
    if (size_t(written.seekPosition) != used || std::memcmp(written.data, data, used) != 0) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static DummyConsole quiet;
    g_LogConsole = &quiet;
    if (size == 0) return 0;
    VirtualButton_CreateTable();
    if (data[0] & 1)
        FuzzButtonsFromIni(data + 1, size - 1);
    else
        FuzzButtonsFromSave(data + 1, size - 1);
    VirtualButton_FreeTable();
    IO_ResetState();
    return 0;
}
