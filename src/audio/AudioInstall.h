#pragma once
// Installs the audio engine into the runner: the SOND/AGRP/AUDO readers and
// their reset, the two preparation steps (start-up with "-noaudio" and the
// sounds of group 0), sounds by name, the per-frame tick, the stop at game
// end and the shutdown at process exit.
void Audio_Install();
