/*
 * Draws a set of built-in images in code (a white square, particle shapes, a font sheet, a glow
 * and a splash), packs them into one table, and serves images by index from that table or from one
 * the caller supplies. A table built here holds a count, then a size and offset pair for each
 * image, then the image bytes. BuiltinImages_Init selects the table, and a supplied one is checked
 * entry by entry so that later lookups can read without checking again. The drawn table is made at
 * the first lookup that needs it. Tables are remembered by pointer, so a supplied one must outlive
 * its use.
 */
#include "assets/image/BuiltinImages.h"

#include "assets/image/PngWrite.h"
#include "assets/image/RawImage.h"
#include "assets/services/RenderServices.h"
#include "core/base/DataFileView.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

constexpr int kShapeSize = 64;
// Every image in the built table starts at a multiple of this many bytes.
constexpr size_t kAlign = 128;

// A borrowed table. In the default state count is 0, so every index is out of range and the null
// pointer is never read.
struct Remembered {
    const uint8_t* table = nullptr;
    size_t length = 0;
    int count = 0;
};
Remembered s_images;
// The program's own table is remembered but not yet made: a game that shows
// no splash and no particle shape never pays for making it.
bool s_ownPending = false;

// Clamping here lets the shape formulas overshoot 0..1 freely. An alpha of 0.5 gives 127.5, which
// rounds to 128, so the word is 0x80FFFFFF.
uint32_t White(double alpha) {
    const double a = std::clamp(alpha, 0.0, 1.0);
    return uint32_t(std::lround(a * 255.0)) << 24 | 0xFFFFFFu;
}

// A small deterministic noise in 0..1 for the soft shapes.
double Hash(int x, int y, int seed) {
    // Unsigned arithmetic wraps by definition, so large products and negative coordinates are well
    // defined and the same input gives the same noise on every run.
    uint32_t h = uint32_t(x) * 374761393u + uint32_t(y) * 668265263u + uint32_t(seed) * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return double((h ^ (h >> 16)) & 0xFFFF) / 65535.0;
}

// Blends the hashes of the four surrounding whole-number points, so the noise has no jumps. Using
// floor instead of truncation keeps the fractions in 0..1 for negative input too: -0.25 gives cell
// -1 and fraction 0.75.
double SmoothNoise(double x, double y, int seed) {
    const int ix = int(std::floor(x)), iy = int(std::floor(y));
    const double fx = x - ix, fy = y - iy;
    const double a = Hash(ix, iy, seed), b = Hash(ix + 1, iy, seed);
    const double c = Hash(ix, iy + 1, seed), d = Hash(ix + 1, iy + 1, seed);
    const double top = a + (b - a) * fx, bottom = c + (d - c) * fx;
    return top + (bottom - top) * fy;
}

// Three layers with cells of 8, 4 and 2 units, coarse to fine. The weights add up to 1, so the sum
// stays in 0..1, and each layer has its own seed so that their patterns do not repeat one another.
double Fractal(double x, double y, int seed) {
    return 0.5 * SmoothNoise(x / 8, y / 8, seed) + 0.3 * SmoothNoise(x / 4, y / 4, seed + 1) +
           0.2 * SmoothNoise(x / 2, y / 2, seed + 2);
}

// Alpha of particle shape s (0: pixel ... 13: snow) at a pixel centre;
// coordinates from -1 to 1 about the middle.
double ShapeAlpha(int shape, int px, int py) {
    // The half pixel puts samples at pixel centres, which makes the shapes symmetric: columns 31
    // and 32 lie at -0.015625 and +0.015625, and none lies at exactly 0.
    const double x = (px + 0.5) / (kShapeSize / 2.0) - 1.0, y = (py + 0.5) / (kShapeSize / 2.0) - 1.0;
    const double r = std::sqrt(x * x + y * y);
    const double angle = std::atan2(y, x);
    switch (shape) {
    // One unit is 32 pixels, so a half width of 0.1 takes in columns 29 to 34, a square of 6 x 6
    // pixels.
    case 0: // pixel: a small square in the middle
        return std::fabs(x) < 0.1 && std::fabs(y) < 0.1 ? 1.0 : 0.0;
    case 1: // disk
        // The factor sets the softness of the edge: alpha falls from 1 to 0 between r = 0.8875 and
        // 0.95, which is two pixels.
        return std::clamp((0.95 - r) * 16.0, 0.0, 1.0);
    case 2: // square
        return std::fabs(x) < 0.9 && std::fabs(y) < 0.9 ? 1.0 : 0.0;
    case 3: // line: a horizontal bar fading at its ends
        // The factor 1.5 takes the middle third above 1; White clamps it, so that part is solid
        // and only the outer parts fade.
        return std::fabs(y) < 0.08 ? std::clamp(1.0 - std::fabs(x), 0.0, 1.0) * 1.5 : 0.0;
    case 4: { // star: five points
        // The absolute cosine peaks every 72 degrees, which gives the five points, and the cube
        // narrows them. The outline's radius runs from 0.45 between points to 0.95 at the tips.
        const double edge = 0.45 + 0.5 * std::pow(std::fabs(std::cos(2.5 * angle)), 3.0);
        return std::clamp((edge - r) * 12.0, 0.0, 1.0);
    }
    case 5: // circle: a thin outline
        return std::clamp(1.0 - std::fabs(r - 0.85) * 20.0, 0.0, 1.0);
    case 6: // ring: a soft thick band
        return std::clamp(1.0 - std::fabs(r - 0.7) * 5.0, 0.0, 1.0);
    case 7: // sphere: bright in the middle, fading to the rim
        return r < 1.0 ? std::sqrt(1.0 - r * r) : 0.0;
    case 8: // flare: a hot core with a long falloff
        return std::clamp(std::exp(-r * 5.0) * 1.2, 0.0, 1.0);
    case 9: { // spark: a thin cross
        // The smaller of the two distances is near 0 along either axis, which draws both bars of
        // the cross at once.
        const double arm = std::min(std::fabs(x), std::fabs(y));
        return std::clamp((0.06 - arm) * 20.0, 0.0, 1.0) * std::clamp(1.0 - r, 0.0, 1.0);
    }
    case 10: // explosion: a ragged fireball
        // The noise moves the edge of the fireball between radius 0.75 and 1.1, pixel by pixel.
        return std::clamp((0.75 + 0.35 * Fractal(px, py, 11) - r) * 4.0, 0.0, 1.0);
    case 11: // cloud: soft lumps
        return std::clamp(Fractal(px, py, 23) * 1.6 - r, 0.0, 1.0);
    case 12: // smoke: thinner, wispier lumps
        // Stepping 1.5 times as fast through the noise makes the lumps smaller than the cloud's,
        // and the last factor keeps alpha at or below 0.7.
        return std::clamp(Fractal(px * 1.5, py * 1.5, 37) * 1.2 - r, 0.0, 1.0) * 0.7;
    default: { // snow: a flake of six arms
        // fmod keeps the sign of its first argument, so the angle is made positive first. Three pi
        // is nine whole sectors of 60 degrees, so adding it does not turn the flake.
        const double sector = std::fmod(angle + 3.0 * 3.14159265358979, 3.14159265358979 / 3.0);
        const double offArm = std::fabs(std::sin(sector)) * r;
        const double arm = std::clamp((0.07 - offArm) * 20.0, 0.0, 1.0);
        return r < 0.9 ? std::max(arm, std::clamp((0.15 - r) * 10.0, 0.0, 1.0)) : 0.0;
    }
    }
}

std::vector<uint8_t> ShapeImage(int shape) {
    std::vector<uint32_t> pixels(size_t(kShapeSize) * kShapeSize);
    for (int y = 0; y < kShapeSize; ++y)
        for (int x = 0; x < kShapeSize; ++x)
            pixels[size_t(y) * kShapeSize + size_t(x)] = White(ShapeAlpha(shape, x, y));
    return RawImage_Make(kShapeSize, kShapeSize, pixels.data());
}

// A 3 x 5 font drawn for this program: rows top first, '1' is ink.
struct Glyph {
    char c;
    // Has to be fifteen characters long, since readers index it as row * 3 + column without a
    // length check. 'A' reads as 010 101 111 101 101.
    const char* rows;
};
constexpr Glyph kGlyphs[] = {
    {'0', "111101101101111"}, {'1', "010110010010111"}, {'2', "111001111100111"},  {'3', "111001111001111"},
    {'4', "101101111001001"}, {'5', "111100111001111"}, {'6', "111100111101111"},  {'7', "111001010010010"},
    {'8', "111101111101111"}, {'9', "111101111001111"}, {'A', "010101111101101"},  {'B', "110101110101110"},
    {'C', "011100100100011"}, {'D', "110101101101110"}, {'E', "111100110100111"},  {'F', "111100110100100"},
    {'G', "011100101101011"}, {'H', "101101111101101"}, {'I', "111010010010111"},  {'J', "001001001101010"},
    {'K', "101101110101101"}, {'L', "100100100100111"}, {'M', "101111111101101"},  {'N', "110101101101101"},
    {'O', "010101101101010"}, {'P', "110101110100100"}, {'Q', "010101101110011"},  {'R', "110101110101101"},
    {'S', "011100010001110"}, {'T', "111010010010010"}, {'U', "101101101101111"},  {'V', "101101101101010"},
    {'W', "101101111111101"}, {'X', "101101010101101"}, {'Y', "101101010010010"},  {'Z', "111001010100111"},
    {' ', "000000000000000"}, {'.', "000000000000010"}, {',', "000000000010100"},  {':', "000010000010000"},
    {';', "000010000010100"}, {'-', "000000111000000"}, {'+', "000010111010000"},  {'!', "010010010000010"},
    {'?', "110001010000010"}, {'/', "001001010100100"}, {'\\', "100100010001001"}, {'(', "001010010010001"},
    {')', "100010010010100"}, {'=', "000111000111000"}, {'%', "101001010100101"},  {'_', "000000000000111"},
    {'*', "101010101000000"}, {'#', "101111101111101"}, {'[', "011010010010011"},  {']', "110010010010110"},
    {'<', "001010100010001"}, {'>', "100010001010100"}, {'\'', "010010000000000"}, {'"', "101101000000000"},
    {'|', "010010010010010"}, {'@', "111101111100011"}, {'$', "011110010011110"},  {'&', "010101010101011"},
    {'^', "010101000000000"}, {'~', "000011110000000"}, {'`', "100010000000000"},  {'{', "011010110010011"},
    {'}', "110010011010110"},
};

// Lower case shares the upper case drawings. Gives null for a character that has no glyph.
const char* GlyphRows(int c) {
    if (c >= 'a' && c <= 'z') c -= 'a' - 'A';
    for (const Glyph& g : kGlyphs)
        if (g.c == c) return g.rows;
    return nullptr;
}

// 16 x 8 cells of 16 x 16 pixels; each glyph drawn at twice its size.
std::vector<uint8_t> FontImage() {
    constexpr int kWidth = 256, kHeight = 128, kCell = 16, kScale = 2;
    // The empty area is transparent white rather than black, so a filter that averages across a
    // glyph's edge does not darken it.
    std::vector<uint32_t> pixels(size_t(kWidth) * kHeight, 0x00FFFFFFu);
    // A character's code is its cell number, which leaves the first two rows of cells empty.
    for (int c = 32; c < 127; ++c) {
        const char* rows = GlyphRows(c);
        if (!rows) continue;
        // 'A' is 65, so column 1, row 4, with its top left pixel at 21, 67. The drawn glyph is 6 x
        // 10 pixels, and the offsets of 5 and 3 centre it in the cell.
        const int cellX = (c % 16) * kCell + 5, cellY = (c / 16) * kCell + 3;
        for (int gy = 0; gy < 5; ++gy)
            for (int gx = 0; gx < 3; ++gx) {
                if (rows[gy * 3 + gx] != '1') continue;
                for (int sy = 0; sy < kScale; ++sy)
                    for (int sx = 0; sx < kScale; ++sx)
                        pixels[size_t(cellY + gy * kScale + sy) * kWidth + size_t(cellX + gx * kScale + sx)] =
                            0xFFFFFFFFu;
            }
    }
    return RawImage_Make(kWidth, kHeight, pixels.data());
}

std::vector<uint8_t> PngOf(const std::vector<uint32_t>& pixels, int width, int height) {
    std::vector<uint8_t> png;
    PNG_Encode(reinterpret_cast<const uint8_t*>(pixels.data()), width, height, &png);
    return png;
}

// A soft round glow.
std::vector<uint8_t> GlowImage() {
    constexpr int kSize = 32;
    std::vector<uint32_t> pixels(size_t(kSize) * kSize);
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            const double dx = (x + 0.5) / (kSize / 2.0) - 1.0, dy = (y + 0.5) / (kSize / 2.0) - 1.0;
            // In the corners the distance passes 1 and the value turns negative; White clamps it
            // to fully transparent.
            pixels[size_t(y) * kSize + size_t(x)] = White(1.0 - std::sqrt(dx * dx + dy * dy));
        }
    return PngOf(pixels, kSize, kSize);
}

// The splash: a dark blue gradient with "RUNNER" in the built-in font.
std::vector<uint8_t> SplashImage() {
    constexpr int kWidth = 256, kHeight = 128, kScale = 6;
    std::vector<uint32_t> pixels(size_t(kWidth) * kHeight);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            // Integer steps down the image: blue runs from 90 in the top row to 189 in the last,
            // green from 20 to 59.
            const uint32_t blue = uint32_t(90 + y * 100 / kHeight), green = uint32_t(20 + y * 40 / kHeight);
            pixels[size_t(y) * kWidth + size_t(x)] = 0xFF000000u | blue << 16 | green << 8 | 16u;
        }
    const char* word = "RUNNER";
    const int length = int(std::strlen(word));
    // A letter advances four font columns, three of ink and one gap, and the last gap is not
    // counted. Six letters make 23 columns, or 138 pixels, so left is 59 and top is 49.
    const int left = (kWidth - (length * 4 - 1) * kScale) / 2, top = (kHeight - 5 * kScale) / 2;
    for (int i = 0; i < length; ++i) {
        // The result is used without a null check, so the word may hold only characters that
        // kGlyphs contains.
        const char* rows = GlyphRows(word[i]);
        for (int gy = 0; gy < 5; ++gy)
            for (int gx = 0; gx < 3; ++gx) {
                if (rows[gy * 3 + gx] != '1') continue;
                for (int sy = 0; sy < kScale; ++sy)
                    for (int sx = 0; sx < kScale; ++sx)
                        pixels[size_t(top + gy * kScale + sy) * kWidth +
                               size_t(left + (i * 4 + gx) * kScale + sx)] = 0xFFFFFFFFu;
            }
    }
    return PngOf(pixels, kWidth, kHeight);
}

// The order of the pushes fixes the indices callers use: 0 is the white square, shape s is at s +
// 1, the font is 15, the glow 16 and the splash 17.
std::vector<uint8_t> BuildTable() {
    std::vector<std::vector<uint8_t>> images;
    images.push_back(RawImage_Make(kShapeSize, kShapeSize,
                                   std::vector<uint32_t>(kShapeSize * kShapeSize, 0xFFFFFFFFu).data()));
    for (int shape = 0; shape < 14; ++shape)
        images.push_back(ShapeImage(shape));
    images.push_back(FontImage());
    images.push_back(GlowImage());
    images.push_back(SplashImage());
    const size_t header = 4 + 8 * images.size();
    // Rounds up to the next multiple of kAlign: 18 images need a header of 148 bytes, so the first
    // image starts at 256.
    size_t at = (header + kAlign - 1) / kAlign * kAlign;
    std::vector<uint8_t> table(at, 0);
    Data_WriteLE32(table.data(), uint32_t(images.size()));
    for (size_t i = 0; i < images.size(); ++i) {
        // data() is fetched afresh for each write, because the insert below can move the table. At
        // this point at equals the table's size, so it is the offset where the image is about to
        // land.
        Data_WriteLE32(table.data() + 4 + i * 8, uint32_t(images[i].size()));
        Data_WriteLE32(table.data() + 8 + i * 8, uint32_t(at));
        table.insert(table.end(), images[i].begin(), images[i].end());
        at = (table.size() + kAlign - 1) / kAlign * kAlign;
        table.resize(at, 0);
    }
    return table;
}

} // namespace

const uint8_t* BuiltinImages_Table(size_t* length) {
    // Built once, on the first call; the pointer handed out stays valid until the program ends.
    static const std::vector<uint8_t> table = BuildTable();
    *length = table.size();
    return table.data();
}

namespace {

bool BuiltinImages_Remember(const uint8_t* table, size_t length) {
    const DataView view{table, length};
    uint32_t count = 0;
    // The range covers every size and offset pair, so the reads in the loop cannot run past the
    // table. The product is 64-bit, so a huge count cannot wrap into a small one.
    if (!view.ListCount(0, &count) || !view.Contains(4, uint64_t(count) * 8)) return false;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t size = 0, offset = 0;
        view.U32(4 + uint64_t(i) * 8, &size);
        view.U32(8 + uint64_t(i) * 8, &offset);
        if (!view.Contains(offset, size)) return false;
    }
    // Stored only after every entry has passed, so a refused table leaves the earlier one in
    // place.
    s_images = {table, length, int(count)};
    return true;
}

const Remembered& BuiltinImages_Remembered() {
    if (s_ownPending) {
        s_ownPending = false;
        size_t length = 0;
        const uint8_t* table = BuiltinImages_Table(&length);
        BuiltinImages_Remember(table, length);
    }
    return s_images;
}

} // namespace

// A null table selects the drawn one and succeeds at once without making it. A supplied table that
// fails its check gives false and leaves s_images unchanged.
bool BuiltinImages_Init(const uint8_t* table, size_t length) {
    s_ownPending = !table;
    if (!table) {
        s_images = {};
        return true;
    }
    return BuiltinImages_Remember(table, length);
}

// Can be the call that draws the whole built-in table, and so take much longer than later ones.
int BuiltinImages_Count() {
    return BuiltinImages_Remembered().count;
}

// Gives a pointer into the table, not a copy. For an index out of range it gives null and leaves
// *size untouched.
const uint8_t* BuiltinImage_Data(int index, size_t* size) {
    const Remembered& images = BuiltinImages_Remembered();
    if (index < 0 || index >= images.count) return nullptr;
    const DataView view{images.table, images.length};
    uint32_t bytes = 0, offset = 0;
    view.U32(4 + uint64_t(index) * 8, &bytes);
    view.U32(8 + uint64_t(index) * 8, &offset);
    *size = bytes;
    return images.table + offset;
}

int BuiltinImage_CreateTexture(int index) {
    size_t size = 0;
    const uint8_t* data = BuiltinImage_Data(index, &size);
    return data ? Texture_Create(data, size, false) : -1;
}

