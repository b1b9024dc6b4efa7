#pragma once
// The form in which game saves store every global variable, written to and
// read from a buffer at its seek position:
//   s32 global count N, N value records (globals 100000 .. 100000 + N - 1),
//   s32 flag count F, F flag bytes each as an s32.

class IBuffer;
class KXObjectBase;
struct RValue;

// Moves value into the global's slot (value is left undefined); the slot
// keeps its flags word.
void Variable_Global_Store(KXObjectBase* global, int id, RValue* value);

void Variable_Global_Save(IBuffer* buffer);
// "Save game format has changed" when the saved count differs from the
// game's (or a record is damaged); when the report returns, loading goes on
// with the game's count.
void Variable_Global_Load(IBuffer* buffer);
