// inputrec <steps.json> -o <file.rec>: writes an input playback file from a
// list of per-step input. Each entry of "steps" describes one or more steps:
//   {"repeat": 20, "keys": [39], "text": "hi", "mouse": [x, y], "buttons": [1],
//    "wheel": 1}
// "keys" (virtual-key codes) and "buttons" (1..3) are held during those
// steps; a key held before and not listed goes up. The messages go through
// the runner's own staging and update, so the records are those a window
// would have produced.

#include "script/text/UTF8.h"
#include "world/input/InputState.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <stdexcept>
#include <string>

namespace {

std::set<int> InputRec_Set(const nlohmann::json& step, const char* name, int low, int high) {
    std::set<int> values;
    if (!step.contains(name)) return values;
    for (const nlohmann::json& v : step.at(name)) {
        const int n = v.get<int>();
        if (n < low || n > high) throw std::runtime_error(std::string(name) + " value out of range");
        values.insert(n);
    }
    return values;
}

} // namespace

int main(int argc, char** argv) {
    std::string inPath, outPath;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-o") == 0 && i + 1 < argc)
            outPath = argv[++i];
        else
            inPath = argv[i];
    }
    if (inPath.empty() || outPath.empty()) {
        std::fprintf(stderr, "usage: inputrec <steps.json> -o <file.rec>\n");
        return 2;
    }
    try {
        std::ifstream in(inPath);
        if (!in) throw std::runtime_error("cannot read " + inPath);
        const nlohmann::json doc = nlohmann::json::parse(in);
        IO_ResetState();
        IO_RecordSettings() = InputRecordSettings{true, false, outPath};
        IO_Init();
        std::set<int> keys, buttons;
        int mouseX = 0, mouseY = 0;
        long total = 0;
        for (const nlohmann::json& step : doc.at("steps")) {
            const int repeat = step.value("repeat", 1);
            if (repeat < 0 || repeat > 1000000) throw std::runtime_error("repeat out of range");
            const std::set<int> nextKeys = InputRec_Set(step, "keys", 0, 255);
            const std::set<int> nextButtons = InputRec_Set(step, "buttons", 1, 3);
            if (step.contains("mouse")) {
                mouseX = step.at("mouse").at(0).get<int>();
                mouseY = step.at("mouse").at(1).get<int>();
            }
            for (int r = 0; r < repeat; ++r) {
                if (r == 0) {
                    for (int k : keys)
                        if (!nextKeys.count(k)) IO_StageKeyUp(k);
                    for (int k : nextKeys) IO_StageKeyDown(k, keys.count(k) != 0);
                    for (int b : buttons)
                        if (!nextButtons.count(b)) IO_StageMouseUp(b, mouseX, mouseY);
                    for (int b : nextButtons)
                        if (!buttons.count(b)) IO_StageMouseDown(b, mouseX, mouseY);
                    IO_StageMouseMove(mouseX, mouseY);
                    const std::string text = step.value("text", std::string());
                    for (const char* p = text.c_str(); *p;) IO_StageChar(int(UTF8_GetChar(&p)));
                    const int wheel = step.value("wheel", 0);
                    if (wheel > 0) IO_StageWheelUp();
                    if (wheel < 0) IO_StageWheelDown();
                } else {
                    // Held keys repeat as a keyboard does.
                    for (int k : nextKeys) IO_StageKeyDown(k, true);
                }
                IO_Update();
                ++total;
            }
            keys = nextKeys;
            buttons = nextButtons;
        }
        IO_Shutdown();
        std::ifstream check(outPath, std::ios::binary | std::ios::ate);
        if (!check || long(check.tellg()) != total * long(kInputRecordSize))
            throw std::runtime_error("cannot write " + outPath);
        std::printf("inputrec: %ld steps\n", total);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "inputrec: %s\n", error.what());
        return 1;
    }
    return 0;
}
