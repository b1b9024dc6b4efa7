#pragma once
// The world's side of timelines: the events their moments run.

// Installs the world's moment events into the timeline registry (from
// World_Install, before any TMLN chunk is read).
void WorldTimelines_Install();
