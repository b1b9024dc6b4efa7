#pragma once
// A data file from a JSON manifest: {"chunks": [ {"id": "GEN8", ...}, ... ]}
// in file order. A chunk with a typed writer takes its fields from its
// object; any other chunk takes its body from "file" (a path relative to the
// manifest) or "hex". Adding a chunk kind: one entry in the writer table.

#include "DataFileBuilder.h"

#include <nlohmann/json.hpp>

#include <string>

namespace databuild {

// Adds the manifest's chunks to file; assetDir resolves "file" paths.
// Throws std::runtime_error with the chunk and field at fault.
void AddManifest(databuilder::DataFileBuilder& file, const nlohmann::json& manifest,
                 const std::string& assetDir);

} // namespace databuild
