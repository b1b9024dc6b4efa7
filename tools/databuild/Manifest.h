#pragma once
// A data file from a JSON manifest: {"chunks": [ {"id": "GEN8", ...}, ... ]}
// in file order. A chunk with a typed writer takes its fields from its
// object; any other chunk takes its body from "file" (a path relative to the
// manifest) or "hex". Adding a chunk kind: one entry in the writer table.

#include "DataFileBuilder.h"

// The full JSON header costs a unit about two seconds to compile: callers
// that only hold a manifest's text pass it as text.
#include <nlohmann/json_fwd.hpp>

#include <string>
#include <vector>

namespace databuild {

// Adds the manifest's chunks to file; assetDir resolves "file" paths.
// Throws std::runtime_error with the chunk and field at fault.
void AddManifest(databuilder::DataFileBuilder& file, const nlohmann::json& manifest,
                 const std::string& assetDir);
// The same from the manifest's JSON text.
void AddManifestText(databuilder::DataFileBuilder& file, const std::string& manifest, const std::string& assetDir);

// The debug-symbol file of the last manifest's assembly entries (their
// source lines); empty when none has any.
std::vector<uint8_t> ManifestDebugSymbols();

// Further folders searched, in order, for an asset missing from assetDir
// (files made at build time, such as the sample's sounds).
void SetExtraAssetDirs(const std::vector<std::string>& dirs);
// An asset's bytes: assetDir + name, else the same name in an extra folder.
std::vector<uint8_t> ReadManifestAsset(const std::string& assetDir, const std::string& name);

} // namespace databuild
