#pragma once
// Readers of the two text formats: the texture atlas text and the skeleton
// JSON text (format version 4.0). Both take untrusted input: a failure
// returns null and an error text naming what was wrong.

#include "skeleton/runtime/SkeletonModel.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace skeleton {

// Asked once per page in page order, with the folder prefix joined to the
// page's file name; may set the page's size and texture.
using AtlasPageLoader = std::function<void(AtlasPage& page, const std::string& path)>;

std::unique_ptr<Atlas> Atlas_Read(const char* text, size_t length, const std::string& folder,
                                  const AtlasPageLoader& loadPage, std::string* error);

// The atlas may be null (then region and mesh attachments have no region).
std::unique_ptr<SkeletonData> SkeletonJson_Read(const char* text, size_t length, const Atlas* atlas,
                                                std::string* error);

// The skeleton JSON format version read; others are refused.
constexpr const char* kSkeletonFormatVersion = "4.0";

// Caps on what one file may declare.
constexpr size_t kMaxTextBytes = 64u << 20;
constexpr int kMaxBones = 4096;
constexpr int kMaxSlots = 4096;
constexpr int kMaxPages = 256;
constexpr int kMaxRegions = 65536;
constexpr int kMaxVertices = 65535;
constexpr int kMaxBonesPerVertex = 64;
constexpr int kMaxClipVertices = 256; // triangulating the clip polygon grows with the cube
constexpr int kMaxKeys = 1 << 20;   // keys of all timelines of one skeleton
constexpr int kMaxJsonDepth = 64;
constexpr float kMaxMagnitude = 1e7f; // positions, sizes, times and angles

} // namespace skeleton
