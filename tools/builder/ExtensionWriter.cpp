/*
 * Writes the EXTN chunk from nested package, file and function fields, and can wrap it in a
 * complete file. AddExtensions works top down: at each level it writes a count, then the offsets,
 * then the records they point to. An offset comes before its target, so it is written as a
 * reference to a label that is placed when the record starts. BuildExtensionsFile builds an image
 * around that chunk and walks it to find where the body landed.
 */
#include "ExtensionWriter.h"

#include <cstring>
#include <stdexcept>

namespace databuilder {

namespace {

// Offsets of the list's records: a label each, 0 for an empty place, and
// the first replaced by a raw word on request.
template <class Item>
std::vector<std::string> WriteOffsets(DataFileBuilder& file, Blob& b, const std::vector<std::optional<Item>>& items,
                                      const std::optional<uint32_t>& firstOverride, const char* prefix) {
    // One label is made for every item, even for an empty place or an overridden first offset, so
    // labels[i] stays matched to items[i] when the caller places the records.
    std::vector<std::string> labels;
    for (size_t i = 0; i < items.size(); ++i) {
        labels.push_back(file.NewLabel(prefix));
        if (i == 0 && firstOverride)
            b.U32(*firstOverride);
        else if (items[i])
            b.Ref(labels.back());
        else
            b.U32(0);
    }
    return labels;
}

} // namespace

Blob& AddExtensions(DataFileBuilder& file, const ExtensionsFields& fields) {
    Blob& b = file.Chunk("EXTN");
    // The repeated entry counts as one more offset but gets no second record: two filled packages
    // with the repeat give 3 offsets and 2 records.
    b.U32(uint32_t(fields.packages.size()) + (fields.repeatFirstPackage ? 1 : 0));
    const std::vector<std::string> packageLabels =
        WriteOffsets(file, b, fields.packages, fields.packageOffsetOverride, "EXTN.package.");
    // at(0) throws std::out_of_range when there is no first package to repeat.
    if (fields.repeatFirstPackage) b.Ref(packageLabels.at(0));
    for (size_t p = 0; p < fields.packages.size(); ++p) {
        if (!fields.packages[p]) continue;
        const ExtensionPackageFields& package = *fields.packages[p];
        b.Label(packageLabels[p]);
        b.String(package.name);
        b.String(package.second);
        b.String(package.third);
        b.U32(uint32_t(package.files.size()));
        const std::vector<std::string> fileLabels =
            WriteOffsets(file, b, package.files, package.fileOffsetOverride, "EXTN.file.");
        for (size_t f = 0; f < package.files.size(); ++f) {
            if (!package.files[f]) continue;
            const ExtensionFileFields& entry = *package.files[f];
            b.Label(fileLabels[f]);
            b.String(entry.fileName);
            b.String(entry.finalName);
            b.String(entry.initName);
            b.I32(entry.kind);
            // Only the stored number changes; the offsets and records below still follow
            // entry.functions.
            b.U32(entry.functionCountOverride ? *entry.functionCountOverride : uint32_t(entry.functions.size()));
            std::vector<std::string> functionLabels;
            for (size_t k = 0; k < entry.functions.size(); ++k) {
                functionLabels.push_back(file.NewLabel("EXTN.function."));
                b.Ref(functionLabels.back());
            }
            for (size_t k = 0; k < entry.functions.size(); ++k) {
                const ExtensionFunctionFields& function = entry.functions[k];
                b.Label(functionLabels[k]);
                if (function.nameOverride)
                    b.U32(*function.nameOverride);
                else
                    b.String(function.name);
                b.I32(function.id);
                b.I32(function.kind);
                b.I32(function.returnType);
                b.String(function.externalName);
                b.U32(function.argumentCountOverride ? *function.argumentCountOverride
                                                     : uint32_t(function.argumentTypes.size()));
                for (int32_t type : function.argumentTypes)
                    b.I32(type);
            }
        }
    }
    return b;
}

std::vector<uint8_t> BuildExtensionsFile(const ExtensionsFields& fields, uint32_t* bodyAt, uint32_t* bodySize) {
    DataFileBuilder file;
    AddExtensions(file, fields);
    std::vector<uint8_t> image = file.Build();
    // FORM and its size, then chunks {id, size, body}.
    for (size_t at = 8; at + 8 <= image.size();) {
        uint32_t size = 0;
        // The size sits 4 bytes into the chunk header; memcpy reads it without needing an aligned
        // address.
        std::memcpy(&size, &image[at + 4], 4);
        if (std::memcmp(&image[at], "EXTN", 4) == 0) {
            *bodyAt = uint32_t(at + 8);
            *bodySize = size;
            return image;
        }
        // Steps over the 8-byte header and the body: a chunk at 8 with size 20 puts the next one
        // at 36.
        at += 8 + size;
    }
    throw std::runtime_error("the EXTN chunk was not written");
}

} // namespace databuilder
