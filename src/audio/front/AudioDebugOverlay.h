#pragma once
// Puts the audio displays on the debug overlay (its canvas and its panels).

void AudioDebug_InstallOverlay();
