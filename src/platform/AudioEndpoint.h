#pragma once
// Sound output and capture endpoints of the system: an endpoint opened with
// a block callback that the system calls on its own thread, for a block to
// fill (output) or a block recorded (capture). The only implementation sees
// SDL's audio.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {

// The sample layout the system granted.
struct AudioLayout {
    int channels = 0;
    int bits = 0;
    bool isFloat = false;
    bool isSigned = false;
    int rate = 0;
};

using AudioBlockCallback = void (*)(void* user, uint8_t* bytes, int length);

class AudioEndpoint {
public:
    virtual ~AudioEndpoint() = default;
    // Closing waits for a running callback.
    virtual void SetPaused(bool paused) = 0;
    virtual const AudioLayout& Layout() const = 0;
};

// Float output at rate with channels, blocks of samples frames. The rate may
// change; the channel count only when allowChannels. Null when none opens.
std::unique_ptr<AudioEndpoint> AudioEndpoint_OpenOutput(int rate, int channels, int samples, bool allowChannels,
                                                        AudioBlockCallback callback, void* user);
// Float mono capture from the named endpoint at rate, converted by the
// system; null when it does not open (with the system's reason in error
// when the endpoint refused, empty when there is no audio at all).
std::unique_ptr<AudioEndpoint> AudioEndpoint_OpenCapture(const char* name, int rate, int samples,
                                                         AudioBlockCallback callback, void* user,
                                                         std::string* error);
// The capture endpoints' names.
std::vector<std::string> AudioEndpoint_CaptureNames();

} // namespace platform
