#include "ExtensionWriter.h"

namespace databuilder {

Blob& AddExtensions(DataFileBuilder& file, const ExtensionsFields& fields) {
    Blob& b = file.Chunk("EXTN");
    b.U32(uint32_t(fields.packages.size()));
    std::vector<std::string> packageLabels;
    for (size_t p = 0; p < fields.packages.size(); ++p) {
        packageLabels.push_back(file.NewLabel("EXTN.package."));
        if (p == 0 && fields.packageOffsetOverride)
            b.U32(*fields.packageOffsetOverride);
        else if (fields.packages[p])
            b.Ref(packageLabels.back());
        else
            b.U32(0);
    }
    for (size_t p = 0; p < fields.packages.size(); ++p) {
        if (!fields.packages[p]) continue;
        const ExtensionPackageFields& package = *fields.packages[p];
        b.Label(packageLabels[p]);
        b.String(package.name);
        b.String(package.second);
        b.String(package.third);
        b.U32(uint32_t(package.files.size()));
        std::vector<std::string> fileLabels;
        for (size_t f = 0; f < package.files.size(); ++f) {
            fileLabels.push_back(file.NewLabel("EXTN.file."));
            if (f == 0 && package.fileOffsetOverride)
                b.U32(*package.fileOffsetOverride);
            else if (package.files[f])
                b.Ref(fileLabels.back());
            else
                b.U32(0);
        }
        for (size_t f = 0; f < package.files.size(); ++f) {
            if (!package.files[f]) continue;
            const ExtensionFileFields& entry = *package.files[f];
            b.Label(fileLabels[f]);
            b.String(entry.fileName);
            b.String(entry.finalName);
            b.String(entry.initName);
            b.I32(entry.kind);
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

} // namespace databuilder
