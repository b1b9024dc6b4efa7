#pragma once
// Localisation tables of the LANG chunk: text keys and, per language, a name,
// a region and one text for each key. Texts are used in place in the image.

#include <cstdint>

// The LANG chunk reader (body, size, image base). Refuses (DataFileError)
// counts and offsets outside the chunk or the file.
bool Language_Load(const uint8_t* body, uint32_t size, uint8_t* base);
// Empties the tables (no languages, current language -1).
void Language_Reset();

int Language_Count();
int Language_EntryCount();
// 0 after a load with at least one language and one entry, else -1.
int Language_Current();
// Texts in the image, or none for an index out of range or an offset of 0.
const char* Language_Key(int entry);
const char* Language_Name(int language);
const char* Language_Region(int language);
const char* Language_Text(int language, int entry);
