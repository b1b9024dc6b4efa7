// Sprites filled from image files and downloaded image data: a horizontal
// strip of equal frames.
#include "assets/image/ImageDecode.h"
#include "assets/sprite/Sprite.h"
#include "core/base/Console.h"
#include "core/memory/MemoryManager.h"
#include "data/file/LoadSave.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <strings.h>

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
    return LoadFromImageData(reinterpret_cast<const uint8_t*>(file.data), file.size, options, fileName);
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

bool CSprite::LoadFromImageData(const uint8_t* data, size_t length, const SpriteLoadOptions& options,
                                const char* name) {
    if (!data || length == 0) return false;
    if (!name) name = "";
    // Weighed from the header, before a byte is decoded: a few bytes can
    // claim a picture of gigabytes.
    ImageBudgetTicket ticket;
    int32_t width = 0, height = 0;
    if (Image_ReadSize(data, length, &width, &height) && !ImageBudget_Reserve(name, width, height, &ticket))
        return false;
    const ImageFormat format = Image_FormatOf(data, length);
    DecodedImage image = Image_DecodeAny(data, length);
    if (!image) {
        // The PNG reader has said why in its own words.
        if (format == ImageFormat::Gif || format == ImageFormat::Jpeg)
            g_LogConsole->Output("%s: the %s image cannot be read: %s\n", name,
                                 format == ImageFormat::Gif ? "GIF" : "JPEG", image.error.c_str());
        return false;
    }
    if (image.ByteSize() != ticket.Bytes() && !ImageBudget_Reserve(name, image.width, image.height, &ticket))
        return false;
    return LoadFromPixels(CBitmap32::FromDecoded(std::move(image)), options, std::move(ticket));
}

bool CSprite::LoadFromPixels(CBitmap32 image, const SpriteLoadOptions& options, ImageBudgetTicket ticket) {
    // Frames are capped like those of the data file.
    const int32_t frames = std::max(options.frames, 1);
    if (image.GetHeight() > kSpriteMaxSide || image.GetWidth() / frames > kSpriteMaxSide) {
        g_LogConsole->Output("CSprite::LoadStrip :: Unable to load sprite data\n");
        Free();
        return false;
    }
    LoadStrip(std::move(image), options.removeBackground, options.smooth, options.frames, options.noRemoval);
    m_imageTicket = std::move(ticket);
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

void CSprite::LoadStrip(CBitmap32 image, bool removeBackground, bool smooth, int32_t frames, bool noRemoval) {
    Free();
    m_transparent = removeBackground;
    m_smooth = smooth;
    m_frameCount = frames;
    if (!image.IsValid()) {
        g_LogConsole->Output("CSprite::LoadStrip :: Unable to load sprite data\n");
        m_frameCount = 0;
        return;
    }
    if (m_frameCount < 1) m_frameCount = 1;
    // More frames than columns would give frames 0 pixels wide.
    if (m_frameCount > image.GetWidth()) m_frameCount = image.GetWidth();
    m_width = image.GetWidth() / m_frameCount;
    m_height = image.GetHeight();
    // The whole strip is worked on in place: its pixels are the decoded ones.
    if (!noRemoval && removeBackground) {
        image.RemoveBackground();
        if (smooth) image.SmoothEdges();
    }
    m_bitmaps.clear();
    if (m_frameCount == 1 && m_width == image.GetWidth()) {
        m_bitmaps.push_back(std::make_unique<CBitmap32>(std::move(image)));
        return;
    }
    for (int32_t i = 0; i < m_frameCount; ++i)
        m_bitmaps.push_back(
            std::make_unique<CBitmap32>(CBitmap32::FromRegion(image, i * m_width, 0, m_width, m_height)));
}
