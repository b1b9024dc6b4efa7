#include "render/font/FontInstall.h"

#include "render/font/FontRegistry.h"
#include "render/font/Text.h"
#include "render/gpu/VertexBuilder.h"
#include "world/highscore/Highscore.h"

#include <string>

namespace {

void FontInstall_DrawHighscore(const HighscoreLine& line) {
    std::string copy = line.text;
    float x = line.x;
    if (line.alignRight) {
        std::string measured = line.text;
        x -= float(Text_StringWidth(measured.data(), -1));
    }
    const int align = Text_GetHAlign();
    Text_SetHAlign(0);
    Text_Draw(x, line.y, copy.data(), -1, -1);
    Text_SetHAlign(align);
}

} // namespace

void Font_Install() {
    Font_InstallRegistry();
    Font_SetFrameSource([] { return uint32_t(VertexBuilder_FrameNumber()); });
    Highscore_SetTextDrawer(FontInstall_DrawHighscore);
}
