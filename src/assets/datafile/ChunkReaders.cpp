/*
 * Keeps a table from chunk ids to reader functions, and a second one of chunk bytes put aside for
 * subsystems that read them later. The reader table fills itself with defaults on first use; a
 * subsystem then swaps in its own reader, and the loader's second pass dispatches through
 * DataFile_RunChunkReader. A list of reset functions is run before that pass so the registries
 * start empty. The three containers are function-local statics, so they exist at the first call
 * whatever the order of static initialisation.
 */
#include "assets/datafile/ChunkReaders.h"

#include "assets/background/Background.h"
#include "assets/datafile/DataFileLoader.h"
#include "assets/datafile/ChunkTable.h"
#include "assets/lang/Language.h"
#include "assets/path/Path.h"
#include "assets/sprite/SpriteRegistry.h"
#include "assets/tags/TagManager.h"
#include "assets/texture/TextureGroups.h"
#include "assets/texture/TexturePages.h"
#include "assets/timeline/TimeLine.h"
#include "data/misc/MiscServices.h"

#include <algorithm>
#include <map>
#include <vector>

namespace {

// Holds the pointer as given, without copying the bytes, so an entry is usable only while the
// image it points into is alive.
struct Kept {
    const uint8_t* body;
    uint32_t size;
};

std::map<uint32_t, Kept>& KeptChunks() {
    static std::map<uint32_t, Kept> kept;
    return kept;
}

// The id is a template parameter because a ChunkReader is a plain function pointer that is not
// told which chunk it reads.
template <uint32_t Id> bool KeepUntilInstalled(const uint8_t* body, uint32_t size, uint8_t*) {
    return DataFile_KeepChunk(Id, body, size);
}

// The asset readers of this area, and for the chunks of the areas above
// (which install their readers at start-up) a default that keeps the bytes.
std::map<uint32_t, ChunkReader> DefaultReaders() {
    // Building the table also registers these resets. DataFile_ResetChunkReaders builds it again,
    // and the duplicate test in DataFile_AddRegistryReset keeps each one in the list once.
    DataFile_AddRegistryReset(TexturePages_Reset);
    DataFile_AddRegistryReset(Background_Init);
    DataFile_AddRegistryReset(Path_FreeAll);
    DataFile_AddRegistryReset(TimeLine_Init);
    DataFile_AddRegistryReset(Language_Reset);
    DataFile_AddRegistryReset(Tags_Reset);
    DataFile_AddRegistryReset(Sprite_Init);
    DataFile_AddRegistryReset(TextureGroups_Reset);
    DataFile_AddRegistryReset(EmbeddedImages_Reset);
    Resource_SetCounter(ResourceKind::Sprites, Sprite_CountLive);
    Resource_SetCounter(ResourceKind::Paths, Path_CountExisting);
    std::map<uint32_t, ChunkReader> readers = {
        {ChunkId("LANG"), Language_Load},
        {ChunkId("TAGS"), Tags_Load},
        {ChunkId("PATH"), Path_Load},
        {ChunkId("TMLN"), TimeLine_Load},
        {ChunkId("BGND"), Background_Load},
        {ChunkId("TXTR"), TXTR_Load},
        {ChunkId("SPRT"), Sprite_Load},
        {ChunkId("TGIN"), TGIN_Load},
        {ChunkId("EMBI"), EMBI_Load},
        {ChunkId("OBJT"), KeepUntilInstalled<ChunkId("OBJT")>},
        {ChunkId("ROOM"), KeepUntilInstalled<ChunkId("ROOM")>},
        {ChunkId("SHDR"), KeepUntilInstalled<ChunkId("SHDR")>},
        {ChunkId("FONT"), KeepUntilInstalled<ChunkId("FONT")>},
        {ChunkId("SOND"), KeepUntilInstalled<ChunkId("SOND")>},
        {ChunkId("AUDO"), KeepUntilInstalled<ChunkId("AUDO")>},
        {ChunkId("AGRP"), KeepUntilInstalled<ChunkId("AGRP")>},
        {ChunkId("EXTN"), KeepUntilInstalled<ChunkId("EXTN")>},
    };
    return readers;
}

std::map<uint32_t, ChunkReader>& Readers() {
    static std::map<uint32_t, ChunkReader> readers = DefaultReaders();
    return readers;
}

std::vector<RegistryReset>& Resets() {
    static std::vector<RegistryReset> resets;
    return resets;
}

} // namespace

bool DataFile_HasChunkReader(uint32_t id) {
    return Readers().count(id) != 0;
}

bool DataFile_SetChunkReader(uint32_t id, ChunkReader reader) {
    // DataFile_RunChunkReader calls the stored pointer untested, so a null reader must not get in.
    if (!reader || DataFile_LoaderReadsChunk(id)) return false;
    // A chunk whose stand-in row is gone gets its reader added.
    Readers()[id] = reader;
    return true;
}

void DataFile_ResetChunkReaders() {
    // Drops the readers that subsystems installed, while the list of resets stays as it is.
    Readers() = DefaultReaders();
}

void DataFile_AddRegistryReset(RegistryReset reset) {
    if (reset && std::find(Resets().begin(), Resets().end(), reset) == Resets().end())
        Resets().push_back(reset);
}

void DataFile_RunRegistryResets() {
    for (RegistryReset reset : Resets())
        reset();
}

bool DataFile_RunChunkReader(uint32_t id, const uint8_t* body, uint32_t size, uint8_t* base) {
    auto found = Readers().find(id);
    // False can mean either that no reader exists or that the reader itself returned false.
    return found != Readers().end() && found->second(body, size, base);
}

bool DataFile_KeepChunk(uint32_t id, const uint8_t* body, uint32_t size) {
    KeptChunks()[id] = Kept{body, size};
    return true;
}

bool DataFile_KeptChunk(uint32_t id, const uint8_t** body, uint32_t* size) {
    auto found = KeptChunks().find(id);
    // When nothing was kept, both outputs are left untouched.
    if (found == KeptChunks().end()) return false;
    *body = found->second.body;
    *size = found->second.size;
    return true;
}

void DataFile_ForgetKeptChunks() {
    KeptChunks().clear();
}
