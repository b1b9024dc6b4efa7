// Saved games are not built yet: every request fails.
#include "world/save/SaveGame.h"

bool SaveGame_SaveFile(const char*) { return false; }
bool SaveGame_SaveToBuffer(int) { return false; }
bool SaveGame_LoadFile(const char*) { return false; }
bool SaveGame_QueueLoad(int) { return false; }
void SaveGame_ApplyPendingLoad() {}
