/*
 * Turns paths into one absolute text form and then tests or joins them as text alone, never asking
 * the disk. Path_Normalise gives the form Path_IsInside needs for its first argument, while the
 * directory given to Path_IsInside or Path_Join may still end in separators.
 */
#include "data/file/PathText.h"

#include <vector>

namespace {

bool IsPathSeparator(char c) {
    return c == '/' || c == '\\';
}

} // namespace

std::string Path_Normalise(std::string_view path, std::string_view base) {
    std::vector<std::string_view> parts;
    auto collect = [&parts](std::string_view text) {
        size_t i = 0;
        while (i < text.size()) {
            while (i < text.size() && IsPathSeparator(text[i]))
                ++i;
            size_t j = i;
            while (j < text.size() && !IsPathSeparator(text[j]))
                ++j;
            const std::string_view part = text.substr(i, j - i);
            if (part.empty() || part == ".") {
            } else if (part == "..") {
                // At the root there is nothing left to drop, so "/a/../../b" gives "/b".
                if (!parts.empty()) parts.pop_back();
            } else {
                parts.push_back(part);
            }
            i = j;
        }
    };
    // A leading separator of either kind leaves base out; otherwise its parts go in first, so
    // "x/../y" against "/save" gives "/save/y".
    if (path.empty() || !IsPathSeparator(path[0])) collect(base);
    collect(path);
    if (parts.empty()) return "/";
    std::string result;
    for (std::string_view part : parts) {
        result += '/';
        result.append(part);
    }
    return result;
}

bool Path_IsInside(std::string_view full, std::string_view dir, std::string_view* rest) {
    while (dir.size() > 1 && dir.back() == '/')
        dir.remove_suffix(1);
    if (dir.empty()) return false;
    if (dir == "/") {
        if (full.empty() || full[0] != '/') return false;
        if (rest) *rest = full.substr(1);
        return true;
    }
    if (full.substr(0, dir.size()) != dir) return false;
    if (full.size() == dir.size()) {
        if (rest) *rest = std::string_view();
        return true;
    }
    // The prefix matched and the lengths differ, so full is longer here and this index is in
    // range.
    if (full[dir.size()] != '/') return false;
    if (rest) *rest = full.substr(dir.size() + 1);
    return true;
}

std::string Path_Join(std::string_view dir, std::string_view rest) {
    std::string result(dir);
    while (result.size() > 1 && result.back() == '/')
        result.pop_back();
    while (!rest.empty() && rest.front() == '/')
        rest.remove_prefix(1);
    if (rest.empty()) return result;
    if (result != "/") result += '/';
    result.append(rest);
    return result;
}
