#pragma once
// Lexical path forms shared by every file operation. Scripts write paths
// with '\' or '/'; inside the file layer a path is absolute, uses '/' only,
// has no "." or ".." components and no trailing separator (except "/").

#include <string>
#include <string_view>

// path made absolute against base (itself absolute) and normalised; ".."
// never climbs above the root. An empty path gives base.
std::string Path_Normalise(std::string_view path, std::string_view base);

// Whether full (normalised) lies in directory dir (with or without a
// trailing separator): it equals dir or continues it after a separator, so
// "/save2" is not inside "/save". rest, when given, receives the part after
// dir and its separator. An empty dir contains nothing.
bool Path_IsInside(std::string_view full, std::string_view dir, std::string_view* rest = nullptr);

// dir followed by rest with exactly one separator between them.
std::string Path_Join(std::string_view dir, std::string_view rest);
