/*
 * Parses small test texts through the shared runtime and hands the caller an owning pointer. A
 * failed parse is recorded with the runtime's last error but does not stop the test, so the caller
 * may get null and must assert before dereferencing.
 */
#pragma once
// Loading small skeleton and atlas texts written by the tests.

#include "skeleton/runtime/SkeletonRuntime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

namespace skeleton_test {

using namespace skeleton;

inline std::unique_ptr<SkeletonData> LoadJson(const std::string& json, const Atlas* atlas = nullptr) {
    ISkeletonRuntime& rt = SkeletonRuntime_Get();
    std::unique_ptr<SkeletonData> data = rt.ReadSkeletonData(atlas, json.data(), json.size());
    EXPECT_TRUE(data) << rt.LastError();
    return data;
}

inline std::unique_ptr<Atlas> LoadAtlas(const std::string& text, int pageSize = 0) {
    ISkeletonRuntime& rt = SkeletonRuntime_Get();
    std::unique_ptr<Atlas> atlas = rt.CreateAtlas(text.data(), text.size(), "", [&](AtlasPage& page, const std::string&) {
        // Stands in for the size of a page image; zero leaves the page's size as it was.
        if (pageSize > 0) page.width = page.height = pageSize;
    });
    EXPECT_TRUE(atlas) << rt.LastError();
    return atlas;
}

constexpr float kPi = 3.14159265358979323846f;
inline float Rad(float deg) {
    return deg * kPi / 180;
}

} // namespace skeleton_test
