// Until the streaming channels exist, sounds that stream (from their own
// file or from memory) cannot be played: each play says so once and fails.
#include "audio/engine/AudioInternal.h"

namespace kxal {

void OggFront_CreateChannels(int, int) {}

void OggFront_Shutdown() {}

int OggFront_Play(CSound* sound, CAudioVoice*, bool, float, int, int) {
    Audio_Log("Streamed sound %s cannot be played yet\n", sound ? sound->fileName.c_str() : "");
    return -1;
}

void OggFront_Stop(CAudioVoice* voice) {
    // Nothing streams, so nothing is left to wait for.
    if (voice) Audio_VoiceRelease(voice);
}

void OggFront_Pause(CAudioVoice*) {}

void OggFront_Resume(CAudioVoice*) {}

void OggFront_Seek(CAudioVoice*, float) {}

void OggFront_Update() {}

bool OggFront_ReadStreamInfo(CSound*) {
    return false;
}

} // namespace kxal
