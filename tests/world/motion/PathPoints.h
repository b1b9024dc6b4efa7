#pragma once
// The points of a path as (x, y) pairs, to compare whole paths in one check.

#include "assets/path/Path.h"

#include <utility>
#include <vector>

inline std::vector<std::pair<float, float>> PathPoints(const CPath& path) {
    std::vector<std::pair<float, float>> out;
    for (int i = 0; i < path.GetCount(); ++i)
        out.emplace_back(path.GetPoint(i).x, path.GetPoint(i).y);
    return out;
}
