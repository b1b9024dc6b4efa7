#pragma once
// Debug information of code objects: the pairs {bytecode offset, source
// position} of the debug-symbol file, and source positions turned into line
// numbers (honouring "#line " directives) or the text of their line.

#include <cstdint>
#include <string>
#include <vector>

class VMBuffer;

// Code index i's pairs from the loaded debug-symbol file: a buffer over the
// k words (size 4k) the caller owns, or none (also when they do not lie
// inside DBGI).
VMBuffer* Code_GetDebugInfo(int codeIndex);

// Code index i's source text when it ends inside SCPT, or none.
const char* Code_GetSourceText(int codeIndex);

// The last pair whose bytecode offset is not above offset (8 bytes: offset,
// position), or none for no buffer or when the first pair is already above.
const uint8_t* DebugInfo_FindEntry(const VMBuffer* debugInfo, uint32_t offset);

// The lines of one source text: line count (line feeds + 1), text length
// and the start, number and file of every line, ending with the sentinel
// {text length, last line number, no file}.
struct SourceLines {
    struct Line {
        int32_t start;
        int32_t line;
        int32_t file; // index into files, -1 none
    };
    int32_t lineCount = 0;
    int32_t textLength = 0;
    std::vector<Line> lines;
    std::vector<std::string> files;

    void Build(const char* text);
    // The entry holding position (start <= position < the next start), or -1.
    int Find(int32_t position) const;
};

// The line number of the pair's position in text, or -1 (no pair, no text,
// or a position outside every line); the file of the latest "#line "
// directive goes to file when there is one.
int Source_GetLineNumber(const uint8_t* pair, const char* text, std::string* file);
// The line holding the pair's position (at most 255 bytes, whole code
// points), or "<unknown source line>" without a pair.
std::string Source_GetLineText(const uint8_t* pair, const char* text);
// Tables of the texts seen so far.
int SourceLineCache_Count();
// Forgets every table (the texts they describe are gone).
void SourceLineCache_Clear();
