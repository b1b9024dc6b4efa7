#include "world/WorldInstall.h"

#include "assets/datafile/ChunkReaders.h"
#include "assets/datafile/ChunkTable.h"
#include "world/objects/Objects.h"

void World_Install() {
    DataFile_SetChunkReader(ChunkId("OBJT"), Object_Load);
    DataFile_AddRegistryReset(Object_Init);
}
