#pragma once
// Readers of the sequence ("SEQN") and animation-curve ("ACRV") chunks, and
// the binding of sequence event functions once the code is linked. Both
// chunks are read as untrusted: every offset, count and text is checked and
// a damaged chunk refuses the file with "corrupt data file: ...".

#include "core/base/DataFileView.h"
#include "render/sequencemodel/SequenceModel.h"

#include <cstdint>

bool Sequence_LoadChunk(const uint8_t* body, uint32_t size, uint8_t* base);
bool AnimCurve_Load(const uint8_t* body, uint32_t size, uint8_t* base);
// Reads one sequence record at a file offset into sequence (chunkId names
// the chunk in refusals).
void CSequence_LoadFromChunk(CSequence* sequence, const DataView& file, uint64_t offset, uint32_t chunkId);
// The sequences read from the last SEQN chunk.
int Sequence_DataFileCount();
bool Sequence_ResolveEventFunctions();
