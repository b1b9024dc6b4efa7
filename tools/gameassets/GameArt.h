#pragma once
// The drawn art of Driftling's sprites: shapes with soft edges, outlines and
// shading, composed over a transparent image.

#include "GameAssets.h"

#include <functional>

namespace gameassets {

// An image being painted: colours are blended over what is there.
class ArtCanvas {
public:
    ArtCanvas(int width, int height);
    Image& image() { return m_image; }
    int width() const { return m_image.width; }
    int height() const { return m_image.height; }

    // Blends rgb at the given coverage (0..1) times alpha over pixel (x, y).
    void Blend(int x, int y, uint32_t rgb, double alpha);
    // Fills the points that `inside` accepts within the box, 4 x 4 samples
    // per pixel, so edges are smooth.
    void Fill(double x0, double y0, double x1, double y1, const std::function<bool(double, double)>& inside,
              uint32_t rgb, double alpha = 1.0);
    void Ellipse(double cx, double cy, double rx, double ry, uint32_t rgb, double alpha = 1.0);
    // An ellipse with a dark outline of the given width around it.
    void OutlinedEllipse(double cx, double cy, double rx, double ry, uint32_t rgb, double outline);
    void Rect(double x0, double y0, double x1, double y1, uint32_t rgb, double alpha = 1.0);
    void OutlinedRect(double x0, double y0, double x1, double y1, uint32_t rgb, double outline);
    // A thick segment with round ends.
    void Line(double x0, double y0, double x1, double y1, double width, uint32_t rgb, double alpha = 1.0);
    void OutlinedLine(double x0, double y0, double x1, double y1, double width, uint32_t rgb, double outline);
    // A filled polygon (even-odd rule).
    void Polygon(const std::vector<std::pair<double, double>>& points, uint32_t rgb, double alpha = 1.0);

private:
    Image m_image;
};

uint32_t ArtShade(uint32_t rgb, int percent);
uint32_t ArtMix(uint32_t a, uint32_t b, double t);
constexpr uint32_t kArtInk = 0x1c1620; // outlines

// Paints the shapes of GameAssets.h that need the canvas; false for a shape
// it does not know.
bool PaintArt(const Paint& paint, ArtCanvas& canvas, int frame, int frames);

} // namespace gameassets
