#pragma once
// Playing sequences: every sequence element of the running room advances
// its instance once per step, applies the loop mode, evaluates its track
// tree into evaluation nodes (instances placed, voices started and stopped,
// nested sequences descended into) and sends the messages and moments its
// head crossed. Also the sequences' event methods and the messages of
// sprites whose frames come from their own sequence. Main thread only.

#include "render/sequencemodel/SequenceModel.h"

#include <vector>

class CInstance;
class RoomModel;
struct CLayerElement;
struct CLayer;

namespace CSequenceManager {
// The per-step update of the room's sequence elements.
void Update(RoomModel* room);
// Runs the event method of (type, subtype) of every playing (not paused,
// not finished) sequence element's instance, in the room's list order.
void PerformEvent(RoomModel* room, int type, int subtype);
// The same for one instance, paused or not.
void PerformInstanceEvent(CSequenceInstance* instance, int type, int subtype);
// Evaluates a sibling list of tracks into the node list at slot; matrix is
// restored before it returns. element may be null (no element overrides).
void EvaluateTracks(CLayerElement* element, CSequence* sequence, CSequenceInstance* instance,
                    TrackEvalNode** slot, CSequenceBaseClass* owner, Matrix* matrix,
                    CSequenceBaseTrack* parentTrack, CSequenceBaseTrack* firstTrack, float head,
                    float previousHead, float direction, bool force);
// The same over the sequence's own track list, read from its flat plan
// (when flat evaluation is on and the plan is not stale and in use).
void EvaluateSequenceTracks(CLayerElement* element, CSequence* sequence, CSequenceInstance* instance,
                            TrackEvalNode** slot, CSequenceBaseClass* owner, Matrix* matrix,
                            CSequenceBaseTrack* parentTrack, float head, float previousHead, float direction,
                            bool force);
} // namespace CSequenceManager

// Off: every sequence is evaluated by walking its track objects (the
// reference the flat plans must agree with). On by default.
void SequencePlayback_SetFlatEvaluation(bool on);

// Pausing keeps the head and the voices; the driven instances are let go.
void SequenceInstance_Pause(CSequenceInstance* instance);
void SequenceInstance_Resume(CSequenceInstance* instance);
// 1: every instance of the instance map driven by this sequence instance;
// 0: released.
void SequenceInstance_SetInstancesOwned(CSequenceInstance* instance, int mode);
// Fills the instance map from the instance tracks below firstTrack: filter
// -3 or an object index replaces (replacement: an instance id above 9999,
// else an object index); otherwise missing instances are made on layerId
// (-1: depth 0).
void SequenceInstance_PrepareInstances(CSequenceInstance* instance, CSequenceBaseTrack* firstTrack, int filter,
                                       int replacement, int layerId);
// An emitter for every audio key below firstTrack without one.
void SequenceInstance_PrepareAudio(CSequenceInstance* instance, CSequenceBaseTrack* firstTrack);
// Stops the instance's voices and frees its emitters.
void SequenceInstance_ReleaseAudio(CSequenceInstance* instance);
// The object indexes the instance tracks of the sequence name (nested
// sequences included), each once, in tree order.
void Sequence_GetObjects(const CSequence* sequence, std::vector<int>* out);
// The instance an instance track made for the key at the end of path; -1.
int SequenceInstance_FindTrackInstance(CSequenceInstance* instance, const SequencePath& path);

// The messages of a sprite's own sequence crossed between two positions.
void Sequence_QueueSpriteMessages(const CSequence* sequence, int id, double gameSpeed, float speedFactor,
                                  float direction, float from, float to);
void Sprite_DispatchMessageEvents();
void Sprite_ClearMessageEvents();
// The step after the step-event pass: sprite messages sent, then cleared.
void Sequence_SpriteMessageStep();

// T(-origin) x S(scale) x Rz(rotation) x T(x, y) x out.
void Matrix_BuildTrackTransform(Matrix* out, float x, float y, float xscale, float yscale, float rotation,
                                float xorigin, float yorigin);
// Matrix_Multiply and the above for the 2D transforms playback composes,
// bit for bit: a product of two planar matrices (row 2 and columns 2, 3
// those of the identity) with finite entries skips the terms that are zero;
// anything else goes the 4x4 way.
void Matrix_MultiplyPlanar(Matrix* out, const Matrix& a, const Matrix& b);
void Matrix_BuildTrackTransformPlanar(Matrix* out, float x, float y, float xscale, float yscale, float rotation,
                                      float xorigin, float yorigin);
// The identity, then the above.
void Matrix_SetTrackTransformPlanar(Matrix* out, float x, float y, float xscale, float yscale, float rotation,
                                    float xorigin, float yorigin);

// Instances whose sprite carries its own sequence: the head moved (and
// wrapped by the loop mode), image_index following its sprite-frames track;
// a step's crossed messages are queued unless the head jumped, and passing
// an end raises the animation-end event.
void Run_SetSequenceHead(CInstance* instance, float head, bool jump);
// The head position showing an image index (the index itself when the
// sprite has no sequence with sprite-frames keyframes).
float Run_ImageIndexToHead(CInstance* instance, float index);
// The image advance of such an instance; false when its sprite has no
// sequence of its own.
bool Sequence_AdvanceSpriteImage(CInstance* instance);
// A room layer's sprite element whose sprite plays a sequence of its own:
// the head moves by the sequence's speed times the element's, the loop mode
// wraps it, and the sprite-frames track gives the frame of the keyframe that
// covers it (-1 where none does). False when the sprite has no sequence.
bool Sequence_StepSpriteElement(CLayerElement* element, double framesPerSecond);
// The frame (wrapped into the keyframe count) and the head inside its
// keyframe, for a sprite whose sequence starts with a sprite-frames track
// with keyframes; false, element untouched, otherwise.
bool Sequence_SetSpriteElementFrame(CLayerElement* element, float value);

// The step points and the services drawing uses.
void SequencePlayback_Install();
