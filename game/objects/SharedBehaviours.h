#pragma once
// Behaviours that several of the game's objects share word for word: each
// object's events keep their own frames and call these for the common part.

#include "support/GameSupport.h"

namespace game {

// A prop draws over the player while it stands lower in the room.
void Props_SortAgainstPlayer(KXObjectBase* self, double nearDepth, double farDepth);
// One step of a rising mark (heal, sleep): fades in and out over its life.
void Marks_Fade(KXObjectBase* self, bool sway);
// Sparks and blood: a fragment that spins, slides to a halt and fades.
void Fragments_Create(CompiledFrame& frame, KXObjectBase* self);
void Fragments_Step(CompiledFrame& frame, KXObjectBase* self);
// A raider kind's pose faces left: the player's x is below self's. No
// player is the runtime's missing-instance error.
bool Raiders_PlayerLeft(KXObjectBase* self);
// The real of variable v of the first instance of an object, read as the
// compiled code reads other.v; a missing instance is the runner's error.
double Objects_FirstReal(int object, int v);

} // namespace game
