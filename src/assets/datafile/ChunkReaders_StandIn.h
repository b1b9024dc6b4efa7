#pragma once
// The stand-in readers of chunks whose areas are not built yet.

#include "assets/datafile/ChunkReaders.h"

#include <cstdint>
#include <map>

std::map<uint32_t, ChunkReader> ChunkReaders_StandIns();
