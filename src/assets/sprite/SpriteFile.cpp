// Sprites filled from image files and downloaded image data: a horizontal
// strip of equal frames.
#include "assets/image/Bitmap.h"
#include "assets/image/ImageDecode.h"
#include "assets/sprite/Sprite.h"
#include "core/base/Console.h"
#include "core/memory/MemoryManager.h"
#include "data/file/LoadSave.h"

#include <algorithm>
#include <cstring>
#include <strings.h>
#include <memory>

namespace {

// A whole file from the save area, else from the game's folder; freed on scope exit.
struct FileBlock {
    explicit FileBlock(const char* name)
        : data(LoadSave_SaveFileExists(name) ? LoadSave_ReadSaveFile(name, &size)
                                             : LoadSave_ReadBundleFile(name, &size)) {}
    FileBlock(const FileBlock&) = delete;
    FileBlock& operator=(const FileBlock&) = delete;
    ~FileBlock() { MemoryManager::Free(data); }
    size_t size = 0; // declared first: data's initialiser fills it
    char* data = nullptr;
};

} // namespace

bool CSprite::LoadFromFile(const char* fileName, const SpriteLoadOptions& options) {
    if (!fileName) return false;
    // A ".json" file that loads as a skeleton makes a skeleton sprite;
    // otherwise it is tried as an image.
    const size_t nameLength = std::strlen(fileName);
    if (nameLength > 4 && strcasecmp(fileName + nameLength - 5, ".json") == 0) {
        if (CSkeletonSprite* skeleton = Skeleton_LoadFile(fileName)) {
            if (skeleton->IsLoaded()) {
                m_skeleton.reset(skeleton);
                m_frameCount = kSpriteSkeletonFrames;
                m_kind = kSpriteSkeleton;
                return true;
            }
            Skeleton_Free(skeleton);
        }
    }
    const FileBlock file(fileName);
    if (!file.data) return false;
    const auto* bytes = reinterpret_cast<const uint8_t*>(file.data);
    const size_t size = file.size;
    DecodedImage image;
    if (size >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF)
        image = JPEG_DecodeImage(bytes, size);
    else if (size >= 4 && std::memcmp(bytes, "GIF8", 4) == 0)
        image = GIF_DecodeImage(bytes, size);
    if (!image) image = PNG_Decode(bytes, size, false);
    if (!image) return false;
    return LoadFromPixels(reinterpret_cast<const uint32_t*>(image.pixels.get()), image.width, image.height,
                          options);
}

bool CSprite::LoadVectorFile(const char* fileName, int32_t originX, int32_t originY) {
    if (!fileName) return false;
    const FileBlock file(fileName);
    if (!file.data) return false;
    const char* error = "";
    if (!LoadVector(reinterpret_cast<const uint8_t*>(file.data), file.size, originX, originY, &error)) {
        g_LogConsole->Output("%s: %s\n", fileName, error);
        return false;
    }
    m_kind = kSpriteVector;
    return true;
}

bool CSprite::LoadFromImageData(const uint8_t* data, size_t length, const SpriteLoadOptions& options) {
    if (!data || length == 0) return false;
    DecodedImage image;
    if (length >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF)
        image = JPEG_DecodeImage(data, length);
    if (!image && length >= 4 && std::memcmp(data, "GIF8", 4) == 0) image = GIF_DecodeImage(data, length);
    if (!image && length >= 4 && data[0] == 0x89 && std::memcmp(data + 1, "PNG", 3) == 0)
        image = PNG_Decode(data, length, false);
    if (!image) return false;
    return LoadFromPixels(reinterpret_cast<const uint32_t*>(image.pixels.get()), image.width, image.height,
                          options);
}

bool CSprite::LoadFromPixels(const uint32_t* pixels, int32_t width, int32_t height,
                             const SpriteLoadOptions& options) {
    // Frames are capped like those of the data file.
    const int32_t frames = std::max(options.frames, 1);
    if (height > kSpriteMaxSide || width / frames > kSpriteMaxSide) {
        g_LogConsole->Output("CSprite::LoadStrip :: Unable to load sprite data\n");
        Free();
        return false;
    }
    const CBitmap32 image = CBitmap32::FromPixels(pixels, width, height);
    LoadStrip(image.IsValid() ? &image : nullptr, options.removeBackground, options.smooth, options.frames,
              options.noRemoval);
    m_precise = options.precise;
    m_originX = options.originX;
    m_originY = options.originY;
    m_bboxMode = 0;
    m_preload = true;
    CreateTextures();
    CreateTexturePageEntries();
    ComputeBoundingBox();
    BuildDefaultMasks();
    return true;
}

void CSprite::LoadStrip(const CBitmap32* image, bool removeBackground, bool smooth, int32_t frames,
                        bool noRemoval) {
    Free();
    m_transparent = removeBackground;
    m_smooth = smooth;
    m_frameCount = frames;
    if (!image || !image->IsValid()) {
        g_LogConsole->Output("CSprite::LoadStrip :: Unable to load sprite data\n");
        m_frameCount = 0;
        return;
    }
    if (m_frameCount < 1) m_frameCount = 1;
    // More frames than columns would give frames 0 pixels wide.
    if (m_frameCount > image->GetWidth()) m_frameCount = image->GetWidth();
    m_width = image->GetWidth() / m_frameCount;
    m_height = image->GetHeight();
    std::unique_ptr<TBitmap> converted = image->ToBitmap();
    const CBitmap32 full =
        converted
            ? CBitmap32::FromBitmapWithAlpha(*converted, !noRemoval && removeBackground, !noRemoval && smooth)
            : CBitmap32();
    m_bitmaps.clear();
    for (int32_t i = 0; i < m_frameCount; ++i)
        m_bitmaps.push_back(
            std::make_unique<CBitmap32>(CBitmap32::FromRegion(full, i * m_width, 0, m_width, m_height)));
}
