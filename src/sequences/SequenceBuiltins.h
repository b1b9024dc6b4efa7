#pragma once

// Puts the sequence built-ins' bodies in their rows of the built-in table.
void SequenceBuiltins_ReplaceRows();
