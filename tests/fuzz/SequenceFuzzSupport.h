/*
 * Puts a whole data file through the container walk and the chunk readers, then exercises whatever
 * they left in the registries. SequenceFuzz_Run samples the curves first, then hands each
 * sequence's first track to SequenceFuzz_Evaluate, which follows siblings in a loop and sub-tracks
 * by recursion. Registries, consoles and the current data image outlive a call, so a run ends by
 * freeing the sequences and clearing the image.
 */
#pragma once
// The sequence chunk readers on hostile files: read (or refused), then what
// was read evaluated, then every object of the run collected.

#include "assets/datafile/ChunkTable.h"
#include "assets/datafile/DataFileError.h"
#include "assets/datafile/DataImage.h"
#include "core/base/Console.h"
#include "core/gc/GarbageCollector.h"
#include "render/sequencemodel/SequenceModel.h"
#include "sequences/SequenceChunk.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

DummyConsole g_SequenceFuzz_quiet;

// Siblings stay at the same depth; only sub-tracks add one, so kSequenceMaxDepth bounds the
// recursion, not the length of a sibling list.
void SequenceFuzz_Evaluate(CSequenceBaseTrack* track, float length, int depth) {
    for (; track && depth < kSequenceMaxDepth; track = track->next) {
        if (track->type == kTrackReal || track->type == kTrackColour) {
            auto* parameter = static_cast<CSequenceParameterTrack*>(track);
            float out = 0;
            // The positions fall before, at, inside, at the end of and past the track: a length of
            // 60 gives -1, 0, 30, 60 and 65.
            for (int channel = 0; channel < 4; ++channel)
                for (float x : {-1.0f, 0.0f, length * 0.5f, length, length + 5})
                    parameter->EvaluateChannel(channel, x, length, &out);
        }
        if (track->type == kTrackSpriteFrames)
            static_cast<CSequenceSpriteFramesTrack*>(track)->EvaluateImageIndex(length * 0.5f);
        if (IKeyframeStore* store = track->GetLinkedKeyframeStore()) {
            store->FindKeyframeIndex(length * 0.5f, length);
            int first[2], last[2];
            for (int mode = 0; mode < 3; ++mode)
                store->GetKeyframeRanges(mode, 1.0f, length, 0.0f, length, 1.0f, first, last, true, false);
        }
        // Fresh for each track, so no value carries over from a sibling or parent.
        EvalNodeValues values;
        TrackEvalNode::ApplyParameterTracks(track, length * 0.5f, length, &values, -1);
        SequenceFuzz_Evaluate(track->firstSubTrack, length, depth + 1);
    }
}

void SequenceFuzz_Run(const uint8_t* data, size_t size, const char* only) {
    g_LogConsole = &g_SequenceFuzz_quiet;
    g_DebugConsole = &g_SequenceFuzz_quiet;
    std::vector<uint8_t> image(data, data + size);
    try {
        const std::vector<DataChunk> chunks = DataFile_WalkChunks(image.data(), image.size());
        DataFile_SetImage(image.data(), image.size());
        for (const DataChunk& chunk : chunks) {
            const uint8_t* body = image.data() + chunk.bodyOffset;
            // Curves are read whatever the caller asks for; sequences only when only is "SEQN".
            if (chunk.id == ChunkId("ACRV")) AnimCurve_Load(body, chunk.size, image.data());
            if (chunk.id == ChunkId("SEQN") && std::strcmp(only, "SEQN") == 0)
                Sequence_LoadChunk(body, chunk.size, image.data());
        }
    } catch (const DataFileError&) {
        // Refused: what was read before stays, as after a refused load.
    }
    // Runs after a refusal too, on the chunks read before it. Empty slots are null and skipped.
    SlotRegistry<CAnimCurve>& curves = AnimCurve_Registry();
    for (int i = 0; i < curves.capacity; ++i)
        if (CAnimCurve* curve = curves.slots[size_t(i)])
            for (CAnimCurveChannel* channel : curve->channels)
                for (float x : {-0.5f, 0.0f, 0.3f, 1.0f})
                    channel->Evaluate(x);
    SlotRegistry<CSequence>& sequences = CSequenceManager::Sequences();
    for (int i = 0; i < sequences.capacity; ++i)
        if (CSequence* sequence = sequences.slots[size_t(i)]) {
            SequenceFuzz_Evaluate(sequence->firstTrack, sequence->length, 0);
            Sequence_ResolveEventFunctions();
        }
    Sequence_FreeAll();
    // Must come before the return, which destroys the local vector the image points into.
    DataFile_SetImage(nullptr, 0);
    // Nothing holds the run's objects any more.
    GC_CollectAll();
    GC_CollectAll();
}

} // namespace
