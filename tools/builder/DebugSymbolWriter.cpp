#include "DebugSymbolWriter.h"

#include "DataFileBuilder.h"

namespace databuilder {

std::vector<uint8_t> BuildDebugSymbols(const std::vector<DebugCodeFields>& codes) {
    DataFileBuilder file;
    const size_t n = codes.size();
    // DBGI: {n, debugIndex[n], m, offset[m]} then the records {k, words};
    // code i uses record i, an entry without pairs a 0 offset.
    Blob& dbgi = file.Chunk("DBGI");
    dbgi.U32(uint32_t(n));
    for (size_t i = 0; i < n; ++i)
        dbgi.U32(uint32_t(i));
    dbgi.U32(uint32_t(n));
    for (size_t i = 0; i < n; ++i) {
        if (codes[i].source.empty())
            dbgi.U32(0);
        else
            dbgi.Ref("DBGI.record." + std::to_string(i));
    }
    for (size_t i = 0; i < n; ++i) {
        if (codes[i].source.empty()) continue;
        dbgi.Label("DBGI.record." + std::to_string(i));
        dbgi.U32(uint32_t(codes[i].pairs.size() * 2));
        for (const auto& [offset, position] : codes[i].pairs) {
            dbgi.U32(offset);
            dbgi.U32(position);
        }
    }
    // SCPT: {count, offset[count]}; each offset names a word holding the
    // text's offset.
    Blob& scpt = file.Chunk("SCPT");
    scpt.U32(uint32_t(n));
    for (size_t i = 0; i < n; ++i) {
        if (codes[i].source.empty())
            scpt.U32(0);
        else
            scpt.Ref("SCPT.record." + std::to_string(i));
    }
    for (size_t i = 0; i < n; ++i) {
        if (codes[i].source.empty()) continue;
        scpt.Label("SCPT.record." + std::to_string(i));
        scpt.Ref("SCPT.text." + std::to_string(i));
        scpt.Label("SCPT.text." + std::to_string(i));
        scpt.Text(codes[i].source);
    }
    file.Chunk("INST").U32(0);
    return file.Build();
}

} // namespace databuilder
