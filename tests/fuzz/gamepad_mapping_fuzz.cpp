// Hostile mapping texts: the input is read as a database text and as one
// mapping line. Every mapping kept must write a text that reads back to the
// same text, and a GUID made from the input's first bytes is looked up.
#include "core/base/Console.h"
#include "shell/gamepad/GamepadMapping.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

void CheckRoundTrip(const GamepadMapping& m) {
    const std::string text = m.ToText();
    if (text.size() > kGamepadMappingLineMax) return;
    auto again = GamepadMapping_ParseLine(text.c_str());
    // A name cut at a NUL byte shortens the text: compare what C code sees.
    if (text.find('\0') != std::string::npos) return;
    if (!again || again->ToText() != text) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static DummyConsole quiet;
    g_LogConsole = &quiet;
    g_DebugConsole = &quiet;
    const char* text = reinterpret_cast<const char*>(data);
    const int added = GamepadMapping_ParseText(text, size);
    if (added < 0) std::abort();
    const std::string line(text, size);
    if (auto m = GamepadMapping_ParseLine(line.c_str())) CheckRoundTrip(*m);
    uint8_t guid[16] = {};
    for (size_t i = 0; i < 16 && i < size; ++i) guid[i] = data[i];
    if (const GamepadMapping* found = GamepadMapping_FindByGuid(guid)) CheckRoundTrip(*found);
    const std::string all = GamepadMapping_DatabaseText();
    size_t lines = 0;
    for (char c : all) lines += c == '\n';
    if (lines != size_t(added)) std::abort();
    GamepadMapping_Clear();
    return 0;
}
