#pragma once
// What the audio displays draw with: the debug overlay's outlined text,
// filled rectangles, text widths and line height (colours 0xBBGGRR). The
// overlay installs its own; until then a stand-in draws the rectangles
// through the render seam and measures text at a fixed width.

#include <cstdint>

class AudioDebugCanvas {
public:
    virtual ~AudioDebugCanvas() = default;
    virtual void PrintOutlined(float x, float y, uint32_t outline, uint32_t colour, const char* text) = 0;
    virtual void DrawRect(float x, float y, float width, float height, uint32_t colour) = 0;
    // The sum of the overlay font's character widths over at most maxLength characters.
    virtual int TextWidth(const char* text, int maxLength) = 0;
    virtual int LineHeight() = 0;
};

// Null restores the stand-in.
void AudioDebug_SetCanvas(AudioDebugCanvas* canvas);
AudioDebugCanvas& AudioDebug_Canvas();
