#pragma once
// Drawing a layer's sequence element: the sequence's tracks walked together
// with the instance's tree of evaluation nodes; graphic tracks draw sprite
// frames, sequence tracks nest, instance tracks draw the instances they
// made and clip-mask tracks draw their subject through the stencil marks of
// their mask. Transforms nest through the world matrix.

#include "render/gpu/Viewport.h"
#include "render/sequencemodel/SequenceModel.h"

#include <cstdint>

// What drawing reads of a sequence element and its layer.
struct SequenceElementDraw {
    int sequenceInstance = -1;
    float x = 0, y = 0;
    float rotation = 0; // degrees
    float xscale = 1, yscale = 1;
    uint8_t red = 255, green = 255, blue = 255;
    float alpha = 1;
    float layerX = 0, layerY = 0; // the layer's offset
};

void Layer_DrawSequenceElement(const ViewRect& rect, const SequenceElementDraw& element);
void Sequence_Draw(const ViewRect& rect, const SequenceElementDraw& element, const TrackEvalNode* nodes,
                   float head, float previousHead, float direction, const CSequence& sequence,
                   bool skipOrigin);
void Sequence_DrawTracks(const ViewRect& rect, const SequenceElementDraw& element, const TrackEvalNode* nodes,
                         float head, float previousHead, float direction, const CSequenceBaseTrack* tracks,
                         const CSequence& sequence);
// One track drawn with its node (the world matrix already holds the node's):
// a graphic track's sprite frame, the nested sequences a sequence track's
// keys name, the instances an instance track made, a clip mask's subject
// through its mask.
void Sequence_DrawGraphicTrack(const ViewRect& rect, const SequenceElementDraw& element,
                               const TrackEvalNode& node, const CSequenceBaseTrack& track, float head,
                               float previousHead, float direction, const CSequence& sequence);
void Sequence_DrawSequenceTrack(const ViewRect& rect, const SequenceElementDraw& element,
                                const TrackEvalNode& node, const CSequenceBaseTrack& track, float head,
                                float previousHead, float direction, const CSequence& sequence);
void Sequence_DrawInstanceTrack(const ViewRect& rect, const SequenceElementDraw& element,
                                const TrackEvalNode& node, const CSequenceBaseTrack& track, float head,
                                float previousHead, float direction, const CSequence& sequence);
void Sequence_DrawClipMaskTrack(const ViewRect& rect, const SequenceElementDraw& element,
                                const TrackEvalNode& node, const CSequenceBaseTrack& track, float head,
                                float previousHead, float direction, const CSequence& sequence);

// Render states the clip masks set, in the order they are applied; the value
// kClipMaskLeave leaves a state alone.
constexpr int32_t kClipMaskLeave = int32_t(0xCAFEBABEu);
struct ClipMaskState {
    int32_t stencilRef = kClipMaskLeave;
    int32_t stencilEnable = kClipMaskLeave;
    int32_t stencilFunc = kClipMaskLeave;
    int32_t stencilPass = kClipMaskLeave;
    int32_t colourWriteEnable = kClipMaskLeave;
    int32_t depthWrite = kClipMaskLeave;
    int32_t alphaTestEnable = kClipMaskLeave;
    int32_t alphaRef = kClipMaskLeave;
    int32_t alphaFunc = kClipMaskLeave;
    ClipMaskState* next = nullptr;

    void Clear();
    void Apply() const;
    void Capture();
};
// Records on the clip stack (0 outside every clip mask).
int ClipMask_Depth();
