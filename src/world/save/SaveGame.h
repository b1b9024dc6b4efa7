#pragma once
// Saved game state: the run state, globals, cameras, running rooms with
// their instances, and the virtual buttons, as one buffer stream.

#include <cstddef>
#include <cstdint>
#include <string>

class IBuffer;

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

// Writes the whole stream at the buffer's seek position; false when a write
// did not fit or a room could not be saved.
bool SaveGame_WriteStream(IBuffer* buffer);
// Parses a whole stream (bytes [0, size), reads aligned to alignment) and
// applies it only when every section is valid; otherwise nothing changes and
// why says what was refused. A different global count is reported as the
// runtime error "Save game format has changed".
bool SaveGame_LoadBytes(const uint8_t* bytes, size_t size, int alignment, std::string* why);

// The cameras' part of the stream (the camera store's unless replaced): the
// reader leaves the buffer's seek position after the section. With commit
// and discard set, read only keeps what it read aside: commit installs it
// once the whole stream is accepted, discard drops it. Without them read
// installs at once, and a refused load reads back what write gave before.
struct SaveCameraHooks {
    void (*write)(IBuffer* buffer);
    bool (*read)(IBuffer* buffer);
    void (*commit)() = nullptr;
    void (*discard)() = nullptr;
};
void SaveGame_SetCameraHooks(const SaveCameraHooks* hooks); // null: the camera store's
// The buffer id of a file load waiting to be applied, -1 when none.
int SaveGame_TemporaryBuffer();
// Forgets a pending load and deletes a waiting file load's buffer.
void SaveGame_Reset();
