#pragma once
// Small text helpers the runtime shares: "#" as a line break in texts shown
// to the player, and the next power of two.

#include <cstdint>

// The game data's string-mode flag: set by the loader when the header asks
// that "#" stay a plain character.
extern bool Support_StringMode;

// Rewrites text in place ("#" becomes a line feed, backslash + "#" a plain
// "#") unless the string mode is set; the number of code points left. A
// missing text gives 0.
int Support_ConvertHashNewlines(char* text);
