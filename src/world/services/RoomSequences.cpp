/*
 * Holds one replaceable hook and passes a room's sequence list to it; setting null makes the call
 * do nothing.
 */
#include "world/services/RoomServices.h"

namespace {
RoomSequencesHook g_RoomSequences_hook = nullptr;
} // namespace

void Sequence_SetRoomSequencesHook(RoomSequencesHook hook) {
    g_RoomSequences_hook = hook;
}

void Sequence_AddRoomSequences(RoomModel* room, const RoomRecordList& sequences) {
    if (g_RoomSequences_hook) g_RoomSequences_hook(room, sequences);
}
