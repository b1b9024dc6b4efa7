/*
 * Registers the world's functions with the loader, the resource counters, the variable table and
 * the event services, so that lower layers reach them through hooks. Objects and rooms each give a
 * chunk reader, a registry reset and a preparation step; the remaining areas mostly install
 * themselves through their own calls.
 */
#include "world/WorldInstall.h"

#include "assets/datafile/ChunkReaders.h"
#include "assets/datafile/ChunkTable.h"
#include "assets/datafile/DataFileLoader.h"
#include "core/services/EventContext.h"
#include "data/misc/MiscServices.h"
#include "world/async/AsyncEvents.h"
#include "world/builtins/GameCommands.h"
#include "world/builtins/Unzip.h"
#include "world/camera/Camera.h"
#include "world/events/EventDispatch.h"
#include "world/events/WorldTimelines.h"
#include "world/motion/MotionGrid.h"
#include "world/objects/Objects.h"
#include "world/resources/ResourceInstall.h"
#include "world/room/RoomRegistry.h"
#include "world/variables/BuiltinVariableTable.h"

void World_Install() {
    DataFile_SetChunkReader(ChunkId("OBJT"), Object_Load);
    DataFile_AddRegistryReset(Object_Init);
    DataFile_SetPrepareStep(PrepareStep::Objects, Object_Prepare);
    DataFile_SetChunkReader(ChunkId("ROOM"), Room_Load);
    DataFile_AddRegistryReset(Room_Init);
    // The camera has no chunk reader here, only a reset that goes with the registries'.
    DataFile_AddRegistryReset(Camera_ResetForLoad);
    DataFile_SetPrepareStep(PrepareStep::Rooms, Room_Prepare);
    Resource_SetCounter(ResourceKind::Rooms, Room_CountExisting);
    Resource_SetCounter(ResourceKind::MPGrids, Grid_Count);
    const BuiltinVariableHooks variables = BuiltinVariables_WorldHooks();
    BuiltinVariables_SetHooks(&variables);
    const MiscEventRunners runners = {PerformEventChecked, PerformEventCatch};
    Misc_SetEventRunners(&runners);
    WorldTimelines_Install();
    // Sets the handler through which a queued event's subtype reaches Async_PerformEvent.
    Async_Install();
    Unzip_Install();
    // A new load of the game runs its game-end code again once.
    DataFile_AddRegistryReset(Game_ResetEndCode);
    Resources_Install();
}
