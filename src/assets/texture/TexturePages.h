#pragma once
// The texture pages of the loaded game: TXTR_Load creates one texture per
// page record through the texture table and rewrites the page index of every
// entry of the TPAG list into the id of its page's texture.

#include "assets/texture/TexturePageEntry.h"

#include <cstdint>

// Second-pass reader of the TXTR chunk (body, size, image base). Refuses a
// file without a TPAG chunk before it, a page record at offset 0 or outside
// the file, image data outside the file and entries outside the file.
bool TXTR_Load(const uint8_t* body, uint32_t size, uint8_t* base);
// Empties the page texture list (before the chunks are read again).
void TexturePages_Reset();
// The pages read and the texture id of page i (-1 outside the list).
int TexturePages_Count();
int TexturePages_Texture(int page);

// The entry at a file offset of the data image, or none for offset 0.
// Refuses (DataFileError, naming chunkId) an entry that does not lie whole
// inside the image.
TexturePageEntry* TexturePage_EntryAt(uint32_t offset, uint32_t chunkId);
