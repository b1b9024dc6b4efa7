#pragma once
// The data image: the game file read whole into one writable block that
// stays, unmoved, until the process ends. Records are used in place through
// file offsets; code chains are patched in it.

#include "core/base/DataFileView.h"

#include <cstdint>

// The image the passes walk; none before a load.
uint8_t* DataFile_Image();
uint64_t DataFile_ImageLength();
// A bounded view of the whole image.
DataView DataFile_ImageView();
// Makes image the data image (not owned: the block is never freed while
// records may point into it). Length 0 or image none forgets it.
void DataFile_SetImage(uint8_t* image, uint64_t length);
