/*
 * Connects sequences, animation curves and sprite-owned sequences to the loader, room, sprite,
 * asset-name and shell code by handing over function pointers. Sequences_Install does the
 * registering, and the helpers above it are internal, reached through the pointers it passes on.
 * Data flows in through the chunk readers and the room and sprite hooks, while queries go out
 * through the service table and the name lookups. Registry sequences and sprite-owned ones are
 * kept apart: the former are found by index, the latter through their sprite.
 */
#include "sequences/SequencesInstall.h"

#include "assets/datafile/ChunkReaders.h"
#include "assets/datafile/DataFileLoader.h"
#include "assets/services/AssetNames.h"
#include "assets/sprite/Sprite.h"
#include "assets/sprite/SpriteRegistry.h"
#include "assets/sprite/SpriteSequence.h"
#include "core/object/ObjectContainer.h"
#include "assets/timeline/TimeLine.h"
#include "core/base/DataFileError.h"
#include "data/misc/MiscServices.h"
#include "layers/LayerStore.h"
#include "render/sequencemodel/SequenceModel.h"
#include "sequences/SequenceChunk.h"
#include "sequences/SequencePlayback.h"
#include "sequences/SequenceRows.h"
#include "sequences/ScriptViewSupport.h"
#include "shell/services/ShellHooks.h"
#include "world/room/Room.h"
#include "world/services/RoomServices.h"

namespace {

// A room record's sequence list becomes a "Sequence" layer of unbuilt
// sequence elements, one per index that names a sequence.
void SequencesInstall_AddRoomSequences(RoomModel* room, const RoomRecordList& list) {
    if (!room || !list.present || list.records.empty()) return;
    // The layer is made before the indexes are checked, so a list with only unusable indexes still
    // leaves an empty layer in the room.
    CLayer* layer = Layer_Create(room, 0, "Sequence");
    if (!layer) return;
    Layer_NoteDataLayerId(layer->id);
    const SlotRegistry<CSequence>& registry = CSequenceManager::Sequences();
    for (uint32_t word : list.records) {
        const int index = int32_t(word);
        // The unsigned word is reread as signed, so 0xFFFFFFFF becomes -1 and is skipped. Both
        // bounds are tested before Get, and an empty slot is skipped too.
        if (index < 0 || index >= registry.count || index >= registry.capacity || !registry.Get(index)) continue;
        std::unique_ptr<CLayerElement> element = Layer_NewElement(kElementSequence);
        element->sequenceIndex = index;
        element->sequenceInstance = -1;
        element->x = element->y = 0.0f;
        // Ownership of the element passes to the call, so the local pointer must not be used
        // afterwards.
        Layer_AddElement(room, layer, std::move(element), false);
    }
}

CSequenceInstance* SequencesInstall_GetInstance(int id) {
    return CSequenceManager::GetInstance(id);
}

const CSequence* SequencesInstall_GetSequence(int index) {
    return CSequenceManager::GetSequence(index);
}

// A sprite's own sequence, read whole; it belongs to the sprite, not to
// the sequence registry.
void SequencesInstall_ReadSpriteSequence(const DataView& view, uint64_t offset, SpriteSequence* out) {
    auto* sequence = new CSequence();
    ObjectContainer_Add(sequence);
    out->sequence = sequence;
    // The back pointer holds the address of the field inside out, so that SpriteSequence must stay
    // in place until the release function clears the link.
    sequence->heldBy = &out->sequence;
    CSequence_LoadFromChunk(sequence, view, offset, ChunkId("SPRT"));
    // The origin is copied out of the sequence, so this has to follow the load.
    out->originX = sequence->xorigin;
    out->originY = sequence->yorigin;
    out->read = true;
}

// Needs a sequence that has been read and not yet released, since the pointer is used without a
// null test. The link is cleared before removal because the object is not touched after that call.
// The read flag and origin keep their values.
void SequencesInstall_ReleaseSpriteSequence(SpriteSequence* out) {
    auto* sequence = static_cast<CSequence*>(out->sequence);
    sequence->heldBy = nullptr;
    ObjectContainer_Remove(sequence);
    out->sequence = nullptr;
}

bool SequencesInstall_GetSpriteSpeed(const SpriteSequence& own, float* speed, int32_t* type) {
    const auto* sequence = static_cast<const CSequence*>(own.sequence);
    *speed = sequence->playbackSpeed;
    *type = sequence->playbackSpeedType;
    return true;
}

// Writes into the sprite's own sequence, so the next speed query on that sprite sees the new
// values. A sequence must be present.
void SequencesInstall_SetSpriteSpeed(SpriteSequence* own, float speed, int32_t type) {
    auto* sequence = static_cast<CSequence*>(own->sequence);
    sequence->playbackSpeed = speed;
    sequence->playbackSpeedType = type;
}

// Gives null when the sprite does not exist, when it has no sequence record, or when that record's
// sequence has been released.
const CSequence* SequencesInstall_SpriteSequence(int spriteIndex) {
    const CSprite* sprite = Sprite_Exists(spriteIndex) ? Sprite_Get(spriteIndex) : nullptr;
    const SpriteSequence* own = sprite ? sprite->Sequence() : nullptr;
    return own ? static_cast<const CSequence*>(own->sequence) : nullptr;
}

// Returns the registry's capacity, not a tally of live sequences, so some indexes below it may
// name empty slots.
int SequencesInstall_SequenceCount() {
    return CSequenceManager::Sequences().capacity;
}

int SequencesInstall_CurveCount() {
    return AnimCurve_Registry().capacity;
}

} // namespace

void Sequences_Install() {
    DataFile_SetChunkReader(ChunkId("ACRV"), AnimCurve_Load);
    DataFile_SetChunkReader(ChunkId("SEQN"), Sequence_LoadChunk);
    DataFile_AddRegistryReset(Sequence_FreeAll);
    DataFile_SetPrepareStep(PrepareStep::Sequences, SequenceRows_Prepare);
    Resource_SetCounter(ResourceKind::Timelines, TimeLine_CountExisting);
    Sequence_SetRoomSequencesHook(SequencesInstall_AddRoomSequences);
    SpriteSequence_SetReader(SequencesInstall_ReadSpriteSequence, SequencesInstall_ReleaseSpriteSequence);
    SpriteSequence_SetSpeedAccess(SequencesInstall_GetSpriteSpeed, SequencesInstall_SetSpriteSpeed);
    // The current table is copied, changed and put back, so entries not assigned here keep their
    // values.
    SequenceServices services = Sequence_Services();
    services.getInstance = SequencesInstall_GetInstance;
    services.getSequence = SequencesInstall_GetSequence;
    services.spriteSequence = SequencesInstall_SpriteSequence;
    services.findTrackInstance = SequenceInstance_FindTrackInstance;
    Sequence_InstallServices(services);
    SequencePlayback_Install();
    SequenceScriptViews_Install();
    // Static storage keeps the address passed below valid after this function returns.
    static const AssetKindLookup sequences = {Sequence_FindIndex, Sequence_GetName, SequencesInstall_SequenceCount};
    AssetKind_SetLookup(kAssetSequence, &sequences);
    static const AssetKindLookup curves = {AnimCurve_FindIndex, AnimCurve_GetName, SequencesInstall_CurveCount};
    AssetKind_SetLookup(kAssetAnimCurve, &curves);
    ShellHooks shell = Shell_Hooks();
    // The same function is also registered as a data file reset above, so the sequences can be
    // freed by either route.
    shell.sequenceManagerFree = Sequence_FreeAll;
    shell.sequenceAssetsFree = TimeLine_Shutdown;
    Shell_SetHooks(shell);
}
