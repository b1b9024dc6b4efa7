#pragma once
// The virtual buttons: screen rectangles that act as a key or a mouse
// button while a pointer presses inside them. One table of 128 records
// exists from the input layer's start to its shutdown (count 128; 0 while
// there is none). The saved game keeps it after its second format word.

#include <cstdint>
#include <vector>

class SaveStreamReader;
class SaveStreamWriter;

constexpr int kVirtualButtonCapacity = 128;

struct VirtualButton {
    int16_t flags = 0;
    int16_t second = 0; // the entry's own index in the table
    int32_t x = 0, y = 0, right = 0, bottom = 0, width = 0, height = 0;
    int32_t u = 0, v = 0;
    int32_t key = 0, mouseButton = 0;
};

// Flag bits of a record.
constexpr int16_t kVirtualButtonInUse = 1, kVirtualButtonVisible = 2;

VirtualButton* VirtualButton_Table(); // kVirtualButtonCapacity records
int& VirtualButton_Count();
// A fresh table: 128 cleared records, each knowing its index.
void VirtualButton_CreateTable();
// No table: count 0, every record cleared.
void VirtualButton_FreeTable();
// The first free record's index, -1 when there is no table or none is free.
int IO_FindFreeVirtualButton();
// Every record free (a room's end).
void IO_ClearVirtualButtons();
// Bit i set while entry i was hit in the last update.
uint32_t& VirtualButton_PreviousHits();

// s32 852, s32 count in use, then per button its two s16 and ten s32.
void VirtualButton_WriteAll(SaveStreamWriter& out);
// Reads the section into out without touching the table: false when the
// first word is not 852, the count is negative or above the table's 128, or
// the records run past the stream.
bool VirtualButton_Parse(SaveStreamReader& in, std::vector<VirtualButton>* out);
// Sets the count and the records in use (a parsed section).
void VirtualButton_Apply(const std::vector<VirtualButton>& buttons);
