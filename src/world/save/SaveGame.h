#pragma once
// Saved game state: the run state, globals, cameras, running rooms with
// their instances, and the virtual buttons, as one buffer stream.

// game_save: the stream written to a file of the save area.
bool SaveGame_SaveFile(const char* fileName);
// game_save_buffer: false when the id names no buffer.
bool SaveGame_SaveToBuffer(int bufferId);
// game_load: parses and applies a file of the save area.
bool SaveGame_LoadFile(const char* fileName);
// game_load_buffer: the load happens at the start of the next step.
bool SaveGame_QueueLoad(int bufferId);
// Called first in every step.
void SaveGame_ApplyPendingLoad();
