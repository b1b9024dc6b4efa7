#pragma once
// The audio built-ins (96, registered in a fixed order) and the start-up
// event that announces the audio system.

// Registers the audio built-ins (the group's slot of InitQVLFunctions).
void Audio_RegisterFunctions();
// Posts the asynchronous system event 75 {"event_type": "audio_system_status",
// "status": "available"}; also with "-noaudio".
void Audio_PostSystemStatus();
