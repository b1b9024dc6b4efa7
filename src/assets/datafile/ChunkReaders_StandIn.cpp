// Until the areas that own these chunks register their readers, every one
// of them is kept as it lies in the image, for that area to read later.
#include "assets/datafile/ChunkReaders_StandIn.h"

#include "assets/background/Background.h"
#include "assets/datafile/ChunkTable.h"
#include "assets/lang/Language.h"
#include "assets/path/Path.h"
#include "assets/sprite/SpriteRegistry.h"
#include "assets/tags/TagManager.h"
#include "assets/texture/TextureGroups.h"
#include "assets/texture/TexturePages.h"
#include "assets/timeline/TimeLine.h"

namespace {

struct Kept {
    const uint8_t* body;
    uint32_t size;
};

std::map<uint32_t, Kept>& KeptChunks() {
    static std::map<uint32_t, Kept> kept;
    return kept;
}

// Shared by every chunk whose reader is not built yet.
bool KeepChunk(uint32_t id, const uint8_t* body, uint32_t size) {
    KeptChunks()[id] = Kept{body, size};
    return true;
}

template <uint32_t Id> bool KeepStandIn(const uint8_t* body, uint32_t size, uint8_t*) {
    return KeepChunk(Id, body, size);
}

} // namespace

std::map<uint32_t, ChunkReader> ChunkReaders_StandIns() {
    // Texture pages, texture groups, embedded images, backgrounds, paths, timelines, localisation and tags
    // have their real readers.
    DataFile_AddRegistryReset(TexturePages_Reset);
    DataFile_AddRegistryReset(Background_Init);
    DataFile_AddRegistryReset(Path_FreeAll);
    DataFile_AddRegistryReset(TimeLine_Init);
    DataFile_AddRegistryReset(Language_Reset);
    DataFile_AddRegistryReset(Tags_Reset);
    DataFile_AddRegistryReset(Sprite_Init);
    DataFile_AddRegistryReset(TextureGroups_Reset);
    DataFile_AddRegistryReset(EmbeddedImages_Reset);
    return {
        {ChunkId("LANG"), Language_Load},
        {ChunkId("TAGS"), Tags_Load},
        {ChunkId("PATH"), Path_Load},
        {ChunkId("TMLN"), TimeLine_Load},
        {ChunkId("BGND"), Background_Load},
        {ChunkId("TXTR"), TXTR_Load},
        {ChunkId("SPRT"), Sprite_Load},
        {ChunkId("OBJT"), KeepStandIn<ChunkId("OBJT")>},
        {ChunkId("ROOM"), KeepStandIn<ChunkId("ROOM")>},
        {ChunkId("SHDR"), KeepStandIn<ChunkId("SHDR")>},
        {ChunkId("FONT"), KeepStandIn<ChunkId("FONT")>},
        {ChunkId("TGIN"), TGIN_Load},
        {ChunkId("EMBI"), EMBI_Load},
        {ChunkId("SOND"), KeepStandIn<ChunkId("SOND")>},
        {ChunkId("AUDO"), KeepStandIn<ChunkId("AUDO")>},
        {ChunkId("AGRP"), KeepStandIn<ChunkId("AGRP")>},
        {ChunkId("EXTN"), KeepStandIn<ChunkId("EXTN")>},
    };
}

bool DataFile_KeptChunk(uint32_t id, const uint8_t** body, uint32_t* size) {
    auto found = KeptChunks().find(id);
    if (found == KeptChunks().end()) return false;
    *body = found->second.body;
    *size = found->second.size;
    return true;
}

void DataFile_ForgetKeptChunks() {
    KeptChunks().clear();
}
