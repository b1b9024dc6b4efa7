#pragma once
// The frames of a vector sprite: a table of characters (tessellated shapes
// and bitmaps) and a timeline whose frames place characters with a matrix,
// a colour transform and a depth. Coordinates are in shape units (0.05
// pixel); bounds are in pixels.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

constexpr float kVectorScale = 0.05f;

// The 2 x 3 part of a matrix: x' = a x + c y + tx, y' = b x + d y + ty.
struct VectorMatrix {
    float a = 1, c = 0, tx = 0, b = 0, d = 1, ty = 0;
};

struct VectorGradientRecord {
    uint32_t ratio = 0;
    uint32_t colour = 0;
};

struct VectorFill {
    enum Kind : int32_t { Solid = 1, Gradient = 2, Bitmap = 3 };
    int32_t kind = Solid;
    uint32_t colour = 0;
    // Gradient.
    int32_t gradientKind = 0;
    int32_t entryIndex = -1;
    std::vector<VectorGradientRecord> records;
    int gradientTexture = -1;
    // Bitmap.
    int32_t bitmapKind = 0;
    uint32_t bitmapId = 0;
    int32_t characterIndex = -1;
    VectorMatrix matrix;
};

struct VectorGeometry {
    int32_t fillStyle = -1;
    int32_t lineStyle = -1;
    std::vector<float> fillPoints; // x, y pairs
    std::vector<uint16_t> edges;   // index pairs
    std::vector<uint16_t> fillTriangles;
    std::vector<float> linePoints;
    std::vector<uint16_t> lineTriangles;
    std::vector<uint16_t> fillFringeEdges;
    std::vector<float> fillFringeOffsets;
    std::vector<uint16_t> lineFringeEdges;
    std::vector<float> lineFringeOffsets;
};

struct VectorSubshape {
    std::vector<std::unique_ptr<VectorFill>> fills; // none for an unknown kind
    std::vector<uint32_t> lineColours;
    std::vector<VectorGeometry> geometry;
};

struct VectorCharacter {
    enum Kind : int32_t { Shape = 1, Bitmap = 2 };
    int32_t kind = 0;
    uint32_t id = 0;
    std::vector<VectorSubshape> subshapes;
    // Bitmap.
    int32_t bitmapFormat = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t entryIndex = -1;
    int texture = -1;
    // Before version 8: the image, alpha and palette blocks inside the data.
    const uint8_t* image = nullptr;
    uint32_t imageLength = 0;
    const uint8_t* alpha = nullptr;
    uint32_t alphaLength = 0;
    const uint8_t* palette = nullptr;
    uint32_t paletteLength = 0;
};

struct VectorDisplayObject {
    int32_t kind = 0;
    int32_t characterIndex = 0;
    int32_t depth = 0;
    int32_t clipDepth = 0;
    int32_t multipliers[4] = {256, 256, 256, 256}; // blue, green, red, alpha
    int32_t adds[4] = {0, 0, 0, 0};
    int32_t fringeAdds[4] = {0, 0, 0, 0};
    float bounds[4] = {0, 0, 0, 0}; // min x, max x, min y, max y
    VectorMatrix matrix;
};

struct VectorFrame {
    float bounds[4] = {0, 0, 0, 0};
    std::vector<VectorDisplayObject> objects;
};

struct VectorTimeline {
    float minX = 0, maxX = 0, minY = 0, maxY = 0;
    std::vector<VectorFrame> frames;
};

struct VectorData {
    int32_t version = 4;
    const uint8_t* jpegTables = nullptr;
    uint32_t jpegTablesLength = 0;
    std::vector<VectorCharacter> characters;
    VectorTimeline timeline;
    int32_t maskCount = 0;
    int32_t maskWidth = 0;
    int32_t maskHeight = 0;
    std::vector<const uint8_t*> maskBlocks;
    std::vector<int32_t> maskLengths;
};

// Reads vector data of length bytes. Refuses (false, *error says why) data
// that ends early, a count that cannot fit in what is left, a triangle or
// edge index past its points, a style index past its styles or a character
// index past the table; nothing of it is kept then.
bool VectorData_Read(const uint8_t* data, size_t length, VectorData* out, const char** error);
// The colour at a ratio of a gradient.
uint32_t Vector_GradientColour(const VectorFill& gradient, int32_t ratio);
