#pragma once
// Puts fonts and text in place: the FONT chunk reader and the font registry
// behind the assets' font built-ins, the glyph cache's frame stamps and the
// highscore table's text drawing.

void Font_Install();
