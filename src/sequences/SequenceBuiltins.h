#pragma once

// Installs the sequence built-ins' routines behind their rows.
void SequenceBuiltins_Install();
