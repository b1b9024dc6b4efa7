#pragma once
// The running rooms: the running-room table, the current room, the room
// change sequence of the main loop and the operations on a running room's
// instance lists. A running room is a RoomModel built from the registry
// room when the room is entered; its instance lists are the core's CRoom
// part (RoomModel derives from CRoom).

#include "world/room/Room.h"

#include <vector>

class CInstance;

// The running room that is current; null before the first room.
RoomModel* Room_Current();
// Makes room current (also the core's Run_SetCurrentRoom); null for none.
void Room_SetCurrent(RoomModel* room);
// The running-room table entry for a room index; null when none.
RoomModel* Room_Running(int index);
// Puts a running room into the table (takes ownership; a saved-game load
// installs its rooms so). Any room already there is cleared and deleted.
void Room_SetRunning(int index, RoomModel* room);
// Clears and deletes every running room and empties the table.
void Room_ClearRunningRooms();
// Slots of the running-room table (rooms or empty).
int Room_RunningCount();
// Empties the table without clearing its rooms; the caller owns them.
std::vector<RoomModel*> Room_TakeAllRunning();

// What the room change sequence calls of the areas above the world; each
// may be null.
struct RoomRunHooks {
    void (*resetGpuStateStack)();
    bool (*extensionsInit)();  // false: the first room is not entered
    bool (*extensionsFinal)(); // false: the rest of the game end is skipped
    void (*roomStarting)();    // effects and layer state reset for a new room
    // A particle system whose depth changed moves to a layer of that depth.
    void (*particleRelayer)(int system);
};
void RoomRun_SetHooks(const RoomRunHooks& hooks);
// The installed table, for an area that adds its entry to it.
const RoomRunHooks& RoomRun_Hooks();

// The moments of the room change sequence that several areas above the
// world follow, each with its list of listeners.
enum class RoomRunEvent {
    RoomStarted, // the room is current, no event has run: cameras, particles, the draw size
    RoomEnded,   // after the room's end events: cameras, virtual buttons, particles
    GameEnded,   // after the extensions' final functions: cursor, render and text defaults, sounds
};
constexpr int kRoomRunEventCount = int(RoomRunEvent::GameEnded) + 1;
using RoomRunListener = void (*)();
// Adds a listener to the event's list. The event calls its listeners in the
// order they were added; one already in the list keeps its place and is
// called once (an area installed again changes nothing).
void RoomRun_AddListener(RoomRunEvent event, RoomRunListener listener);
// Takes a listener out of the event's list (none there: nothing happens).
void RoomRun_RemoveListener(RoomRunEvent event, RoomRunListener listener);
// The event's listeners in calling order.
const std::vector<RoomRunListener>& RoomRun_Listeners(RoomRunEvent event);
// Calls the event's listeners in order, as the room change sequence does.
void RoomRun_Notify(RoomRunEvent event);

// The room change sequence. The first room: the extensions started, the
// running-room table emptied and the first room of the order entered; a
// room change asked for while it started is followed at once.
void Run_GotoFirstRoom();
// Enters room roomIndex (a persistent room left earlier is found again) and
// runs the creation events, the game start (firstRoom), the room's creation
// code and the room start event. An index that names no room is reported
// as a runtime error and enters nothing.
void Run_RoomStart(int roomIndex, bool firstRoom);
void Run_RoomEnd(bool gameEnd);
// The current room ended and roomIndex started (traced for the memory log).
void SwitchRoom(int roomIndex);
// The last room ended with the game-end events, every running room freed,
// the extensions' final functions, then the areas' game-end upkeep.
void Run_GameEnd();
// Empties the change, depth and particle depth lists (start-up).
void Run_InitPendingLists();
// The room's pending activations applied and the list emptied.
void Run_ApplyActivationChanges();
// Frees the instances carried out of the last room (shutdown).
void Run_FreePersistentList();
// After every step phase: pending depth changes, activations, object
// changes, then particle systems whose depth changed.
void UpdateActiveLists();
// Lists a particle system whose depth changed (each id once) for the next
// UpdateActiveLists.
void Run_AddPendingParticleDepth(int system);
// A layer given since, a clear or a destroy: the depth move no longer applies.
void Run_DropPendingParticleDepth(int system);
int Run_PendingParticleDepthCount();

// Operations on a running room.
CInstance* Room_CreateInstance(RoomModel* room, float x, float y, int depth, int objectIndex);
// Null (nothing made) when layerId names no layer of the room.
CInstance* Room_CreateInstanceOnLayer(RoomModel* room, float x, float y, int layerId, int objectIndex);
// An instance of the current room made for an owner sequence instance (null:
// none), which then drives it (flags 0x30000); pre-create and create events
// run. An unknown object is reported; the layer form says "Specified layer
// does not exist" on the console for a missing layer. Null when nothing was
// made.
CInstance* Instance_CreateDepthOwned(int objectIndex, float x, float y, int depth, KXObjectBase* owner);
CInstance* Instance_CreateLayerOwned(int objectIndex, float x, float y, int layerId, KXObjectBase* owner);
void Room_AdoptInstance(RoomModel* room, CInstance* instance);
// Removes the instance from the room; with release the collector frees it.
// The instance's previous list neighbour.
CInstance* Room_DeleteInstance(RoomModel* room, CInstance* instance, bool release);
// room_instance_add: a stored record appended to a registry room; the new
// instance id.
int Room_AddInstance(RoomModel* room, int x, int y, int objectIndex);
void Room_UpdateActivation(RoomModel* room);
void Room_RemoveDestroyedInstances(RoomModel* room);

// Builds destination from source: settings, backgrounds, views (cloned
// cameras in new mode), physics, layers, the stored records; with create
// the stored instances become live instances (no events run) and the
// stored tiles running tiles. With no source only the reset happens.
void Room_CopyFrom(RoomModel* destination, const RoomModel* source, bool reset, bool create);
// Room_DeleteInstance without release, keeping the object link.
void Room_ExtractInstance(RoomModel* room, CInstance* instance);
void Room_DeleteActiveInstances(RoomModel* room);
void Room_DeleteInactiveInstances(RoomModel* room);
// The clean-up event of every persistent instance of the active list.
void Room_CleanUpPersistent(RoomModel* room);
// Back to the defaults with every instance, tile and layer gone; only the
// current room's reset rebuilds the collision tree.
void Room_Reset(RoomModel* room);
// Frees what the room owns; delete it afterwards.
void Room_Clear(RoomModel* room);

// Instances flagged destroyed and not yet removed; instance destruction
// raises it, Room_RemoveDestroyedInstances consumes it.
int& Room_PendingDestroyCount();
// Above this many pending destructions the collision tree is dropped and
// rebuilt once instead of losing the instances one by one.
constexpr int kRoomTreeRebuildThreshold = 250;

// Persistent instances carried from the room left to the next one.
int Room_CarriedCount();
CInstance* Room_Carried(int i);

// Per-step upkeep.
void Room_UpdateLayers(RoomModel* room);
void Room_ScrollBackgrounds(RoomModel* room);
void Room_SortTiles(RoomModel* room);
// Frames of a sprite for wrapping: 0 when the index names no sprite; a
// skeleton sprite without skeleton data has 1.
int Sprite_GetFrameCount(int spriteIndex);
