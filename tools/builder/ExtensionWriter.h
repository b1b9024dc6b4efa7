#pragma once
// Extension packages (EXTN): a pointer list of package records {name,
// two further texts, file count, file offsets}; file records {library
// name, finalisation name, initialisation name, kind, function count,
// function offsets}; function records {name, id, kind, return type,
// external name, argument count, argument types}. Every offset is a file
// offset; a package or file left out is an empty place (offset 0).

#include "DataFileBuilder.h"

#include <optional>
#include <string>
#include <vector>

namespace databuilder {

struct ExtensionFunctionFields {
    std::string name;
    int32_t id = 0;
    int32_t kind = 11;
    int32_t returnType = 2; // 1: string
    std::string externalName;
    std::vector<int32_t> argumentTypes; // 1: string, 2: real
    std::optional<uint32_t> argumentCountOverride; // fault: the stored count
    std::optional<uint32_t> nameOverride;          // fault: the name offset, raw
};
struct ExtensionFileFields {
    std::string fileName;
    std::string finalName;
    std::string initName;
    int32_t kind = 1;
    std::vector<ExtensionFunctionFields> functions;
    std::optional<uint32_t> functionCountOverride; // fault: the stored count
};
struct ExtensionPackageFields {
    std::string name;
    std::string second;
    std::string third;
    std::vector<std::optional<ExtensionFileFields>> files; // none: an empty place
    std::optional<uint32_t> fileOffsetOverride;            // fault: the first file offset, raw
};
struct ExtensionsFields {
    std::vector<std::optional<ExtensionPackageFields>> packages; // none: an empty place
    std::optional<uint32_t> packageOffsetOverride;               // fault: the first package offset, raw
    bool repeatFirstPackage = false; // fault: the first package's offset listed once more at the end
};
Blob& AddExtensions(DataFileBuilder& file, const ExtensionsFields& fields);

// A file holding only the EXTN chunk (and the strings); the chunk body's
// file offset and size are given back.
std::vector<uint8_t> BuildExtensionsFile(const ExtensionsFields& fields, uint32_t* bodyAt, uint32_t* bodySize);

} // namespace databuilder
