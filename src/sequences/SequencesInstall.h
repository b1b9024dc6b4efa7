#pragma once
// The sequence area: its chunk readers (SEQN, ACRV), the animation-curve
// built-ins, the room sequence lists, sequence layer elements, the timeline
// count and the registries' release at shutdown.

void Sequences_Install();
