// Devices: the output open with its fallback to the null device, the null
// device's pacing thread, capture endpoints by name, and the device-level
// interface calls.
#include "audio/mixer/ALCdevice.h"

#include "audio/mixer/ALInternal.h"
#include "audio/mixer/ALu.h"
#include "core/base/Console.h"
#include "core/base/Timing.h"
#include "core/memory/MemoryManager.h"

#include <cstring>

namespace kxal {

namespace {

// Null selects the SDL back end. The pointer is stored as given, so the object behind it must live
// as long as it is set.
std::atomic<const ALCbackend*> g_ALCdevice_backend{nullptr};

// The capture name area and the names it was read from.
constexpr size_t kALCdeviceNameArea = 1024;
// The area holds names one after another, each with its terminating zero, and an empty name ends
// the list: Mic and Line take 4 + 5 bytes plus the ending zero. The lock covers the area and the
// flag together.
struct ALCdevice_CaptureList {
    std::mutex lock;
    char area[kALCdeviceNameArea] = {};
    bool enumerated = false;
};
// Built on the first call, so it is ready however early another file's start-up code asks for it.
ALCdevice_CaptureList& ALCdevice_Captures() {
    static ALCdevice_CaptureList list;
    return list;
}

} // namespace

void ALCdevice_struct::ReportOutputEnded(const char* why) {
    // The exchange lets only the first report through, even when several threads report at once.
    if (!m_endReported.exchange(true))
        ALC_DebugConsole()->Output("KXOpenAl output stopped: %s\n", why ? why : "unknown");
}

// Mixing and advancing share one hold of the lock, so no other call can change a source between
// the samples being made and the positions moving past them.
void ALCdevice_MixBlock(ALCdevice_struct* device, void* output, int frames) {
    ALC_LockGuard lock(ALC_Lock());
    ALu_Mix(device, output, frames);
    ALu_Advance(device, frames);
}

// ---- null device --------------------------------------------------------------

ALCdevice_null::~ALCdevice_null() {
    // The thread mixes into m_block, so it has to be gone before the block is freed.
    // StopMixerThread only asks it to stop; the wait is here.
    thread.RequestStop();
    thread.Join();
    if (m_block) MemoryManager::Free(m_block);
}

void ALCdevice_null::StartMixerThread() {
    // Made here, not by the thread: the block then exists by the time start-up
    // reports the memory in use, however the thread is scheduled.
    if (!m_block) {
        // One block of updateSize frames: 32-bit float stereo with 1024 frames needs 4 * 2 * 1024
        // = 8192 bytes. A block left from an earlier start is used again.
        const size_t bytes = static_cast<size_t>(AL_FormatBytes(format)) * static_cast<size_t>(outputChannels) *
                             static_cast<size_t>(updateSize);
        m_block = MM_ALLOC(bytes ? bytes : 1, true);
        if (!m_block) {
            ReportOutputEnded("no memory for the mixing block");
            return;
        }
    }
    if (!thread.Start(&ALCdevice_null::ThreadMain, this, "ALCdevice_null thread", CThread::kPriorityNormal))
        ReportOutputEnded("the mixing thread could not start");
}

// Returns without waiting, so a block may still be mixed after it; the destructor does the join.
void ALCdevice_null::StopMixerThread() {
    MutexLock lock(thread.TermMutex());
    thread.RequestStop();
}

// Stands in for a sound card's clock: it works out how many frames the elapsed time is worth and
// mixes that many whole blocks into memory nobody plays. Sources thus advance and end at about the
// normal pace without an output.
int ALCdevice_null::ThreadMain(CThread* t) {
    auto* device = static_cast<ALCdevice_null*>(t->UserValue());
    const int update = device->updateSize;
    const int64_t rate = device->frequency > 0 ? device->frequency : 48000;
    int64_t t0 = Timing_Time();
    while (!t->StopRequested()) {
        // Time is in microseconds. At 48000 Hz with blocks of 1024, 50000 microseconds make 2400
        // frames due: two blocks are mixed and 352 frames stay over.
        int64_t due = (Timing_Time() - t0) * rate / 1000000;
        if (due < update) {
            Thread_Sleep(1);
            continue;
        }
        // Catches up on every block missed during a long sleep; the stop request is tested each
        // time so that a backlog cannot hold up shutdown.
        while (due >= update && !t->StopRequested()) {
            ALCdevice_MixBlock(device, device->m_block, update);
            due -= update;
            // Moves the start by the length of the mixed block and not to the present time, so the
            // frames left over still count in the next round. A block of 1024 at 48000 Hz moves it
            // by 21333 microseconds.
            t0 +=
                static_cast<int64_t>(static_cast<uint64_t>(update) * 1000000u / static_cast<uint64_t>(rate));
        }
    }
    return 0;
}

ALenum ALC_FormatFromSampleSpec(bool isFloat, int bits, int channels) {
    struct Row {
        int channels;
        ALenum f32, s16, u8;
    };
    static constexpr Row kRows[] = {
        {2, AL_FORMAT_STEREO_FLOAT32, AL_FORMAT_STEREO16, AL_FORMAT_STEREO8},
        {4, AL_FORMAT_QUAD32, AL_FORMAT_QUAD16, AL_FORMAT_QUAD8},
        {6, AL_FORMAT_51CHN32, AL_FORMAT_51CHN16, AL_FORMAT_51CHN8},
        {7, AL_FORMAT_61CHN32, AL_FORMAT_61CHN16, AL_FORMAT_61CHN8},
        {8, AL_FORMAT_71CHN32, AL_FORMAT_71CHN16, AL_FORMAT_71CHN8},
    };
    // The mono row serves one channel and every count the table does not list.
    Row row{0, AL_FORMAT_MONO_FLOAT32, AL_FORMAT_MONO16, AL_FORMAT_MONO8};
    for (const Row& r : kRows)
        if (r.channels == channels) row = r;
    // A float sample ignores bits. Integer widths other than 8 and 16 fall through to stereo
    // float, whatever the channel count.
    if (isFloat) return row.f32;
    if (bits == 16) return row.s16;
    if (bits == 8) return row.u8;
    return AL_FORMAT_STEREO_FLOAT32;
}

// ---- back ends -------------------------------------------------------------------

void ALC_SetBackend(const ALCbackend* backend) {
    g_ALCdevice_backend.store(backend, std::memory_order_release);
    std::lock_guard<std::mutex> lock(ALCdevice_Captures().lock);
    // Names listed by the former back end must not be opened on the new one, so
    // ALC_OpenCaptureDevice finds nothing until the devices are listed again.
    ALCdevice_Captures().enumerated = false;
    std::memset(ALCdevice_Captures().area, 0, kALCdeviceNameArea);
}

const ALCbackend& ALC_Backend() {
    const ALCbackend* b = g_ALCdevice_backend.load(std::memory_order_acquire);
    return b ? *b : ALC_SdlBackend();
}

// The result points into the shared area, which the next listing or a change of back end
// overwrites, so a caller that keeps names must copy them.
const char* ALC_EnumerateCaptureDevices() {
    ALCdevice_CaptureList& list = ALCdevice_Captures();
    std::lock_guard<std::mutex> lock(list.lock);
    std::memset(list.area, 0, kALCdeviceNameArea);
    list.enumerated = true;
    const ALCbackend& backend = ALC_Backend();
    if (!backend.listCapture) return list.area;
    const std::vector<std::string> names = backend.listCapture(backend.user);
    size_t used = 0;
    for (size_t i = 0; i < names.size(); ++i) {
        const std::string& name = names[i];
        // One byte stays for the empty name that ends the list.
        if (name.empty()) continue;
        // From an empty area a name of 1022 characters still fits, as 1022 + 1 is below 1024; one
        // of 1023 does not. The first name that does not fit ends the listing, even if shorter
        // ones follow.
        if (used + name.size() + 1 >= kALCdeviceNameArea) {
            ALC_DebugConsole()->Output("out of space for device string %d\n", static_cast<int>(i));
            break;
        }
        std::memcpy(list.area + used, name.c_str(), name.size() + 1);
        used += name.size() + 1;
    }
    return list.area;
}

// Finds a device by exact name in the last listing, so ALC_EnumerateCaptureDevices must have run
// before. A null or empty name never matches, because an empty name marks the end of the list.
ALCdevice_struct* ALC_OpenCaptureDevice(const char* name) {
    const char* wanted = name ? name : "";
    ALCdevice_CaptureList& list = ALCdevice_Captures();
    int index = -1;
    {
        // Held for the search alone and released before the back end is called.
        std::lock_guard<std::mutex> lock(list.lock);
        int i = 0;
        for (const char* p = list.area; list.enumerated && *p; p += std::strlen(p) + 1, ++i) {
            if (std::strcmp(p, wanted) == 0) {
                index = i;
                break;
            }
        }
    }
    if (index < 0) {
        ALC_DebugConsole()->Output("could not find device %s\n", wanted);
        return nullptr;
    }
    const ALCbackend& backend = ALC_Backend();
    return backend.openCapture ? backend.openCapture(index, wanted, backend.user) : nullptr;
}

// ---- device-level interface ---------------------------------------------------

ALCdevice* alcOpenDevice(const char* /*name*/) {
    const ALCbackend& backend = ALC_Backend();
    ALCdevice_struct* device = backend.createOutput ? backend.createOutput(backend.user) : nullptr;
    bool ok = device != nullptr;
    if (ok) {
        device->OpenPlayback("null");
        // The steps return nothing that is checked here; failure shows in the last-error word. It
        // is read after each step, and the first error skips the remaining ones.
        ok = alGetError() == AL_NO_ERROR;
    }
    if (ok) {
        ALu_InitPanning(device);
        ok = alGetError() == AL_NO_ERROR;
    }
    if (ok) {
        device->StartDevice();
        ok = alGetError() == AL_NO_ERROR;
    }
    if (ok) {
        device->StartMixerThread();
        ok = alGetError() == AL_NO_ERROR;
    }
    if (ok) return device;
    if (device) {
        // A half-started device may already be calling the mixer: stop it first.
        device->StopMixerThread();
        device->StopDevice();
        delete device;
    }
    ALC_ReleaseConsole()->Output(
        "Could not initialize audio output device.  Falling back to use dummy output.\n");
    // The null device goes through the same four steps with no error checks, so the caller gets a
    // device even when no output could be opened.
    device = new ALCdevice_null();
    device->OpenPlayback("null");
    ALu_InitPanning(device);
    device->StartDevice();
    device->StartMixerThread();
    return device;
}

bool alcCloseDevice(ALCdevice* device) {
    if (!device) return false;
    // The mixer is stopped before the device under it, and the delete comes last because both
    // calls still need the object.
    device->StopMixerThread();
    device->StopDevice();
    delete device;
    return true;
}

// Only the number of captured samples can be asked for. For other parameters, or without a device,
// out keeps its old value.
void alcGetIntegerv(ALCdevice* device, ALenum param, ALsizei size, ALint* out) {
    if (param != ALC_CAPTURE_SAMPLES) {
        ALC_DebugConsole()->Output("KXOpenAl alcGetIntegerv currently does not support parameter %d\n",
                                   param);
        return;
    }
    if (out && size >= 1 && device) *out = device->AvailableSamples();
}

const char* alcGetString(ALCdevice* device, ALenum param) {
    if (param == ALC_CAPTURE_DEVICE_SPECIFIER) {
        // Without a device the call lists the capture devices afresh and returns all names in one
        // block, ended by an empty name.
        if (!device) return ALC_EnumerateCaptureDevices();
        ALC_DebugConsole()->Output(
            "KXOpenAl alcGetString currently does not support getting the name of a device\n");
        return nullptr;
    }
    if (param == ALC_DEVICE_SPECIFIER) return device ? "KXOpenAL Device" : nullptr;
    ALC_DebugConsole()->Output("KXOpenAl alcGetIntegerv currently does not support parameter %d\n", param);
    return nullptr;
}

// The name alone picks the device; the frequency, format and buffer size are ignored.
ALCdevice* alcCaptureOpenDevice(const char* name, ALuint /*frequency*/, ALenum /*format*/,
                                ALsizei /*bufferSize*/) {
    return ALC_OpenCaptureDevice(name);
}

bool alcCaptureCloseDevice(ALCdevice* device) {
    if (!device) return false;
    // Capture is stopped first so that nothing is still recording into the device while it is
    // closed and freed.
    device->StopCapture();
    device->CloseCapture();
    // Nothing keeps a closed capture device: freed here rather than leaked
    // once per recording.
    delete device;
    return true;
}

void alcCaptureStart(ALCdevice* device) {
    if (device) device->StartCapture();
}

void alcCaptureStop(ALCdevice* device) {
    if (device) device->StopCapture();
}

// Without a device the buffer is left untouched, so the caller cannot count on it being filled.
void alcCaptureSamples(ALCdevice* device, void* buffer, ALsizei samples) {
    if (device) device->CaptureSamples(buffer, samples);
}

} // namespace kxal
