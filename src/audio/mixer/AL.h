#pragma once
// The mixer library's interface: one current context with sources, buffers
// and a listener, addressed by integer ids, failures reported only through a
// library-wide last-error word. Everything sits in namespace kxal so a system
// OpenAL linked into the same program (the benchmark does) never clashes.

#include <cstdint>

namespace kxal {

using ALint = int32_t;
using ALuint = uint32_t;
using ALenum = int32_t;
using ALsizei = int32_t;
using ALfloat = float;

// Error codes.
constexpr ALenum AL_NO_ERROR = 0;
constexpr ALenum AL_INVALID_NAME = 0xA001;
constexpr ALenum AL_INVALID_ENUM = 0xA002;
constexpr ALenum AL_INVALID_VALUE = 0xA003;

// Source states and type.
constexpr ALint AL_INITIAL = 0x1011;
constexpr ALint AL_PLAYING = 0x1012;
constexpr ALint AL_PAUSED = 0x1013;
constexpr ALint AL_STOPPED = 0x1014;
constexpr ALint AL_UNDETERMINED = 0x1030;

// Source and listener parameters.
constexpr ALenum AL_SOURCE_RELATIVE = 0x202;
constexpr ALenum AL_CONE_INNER_ANGLE = 0x1001;
constexpr ALenum AL_CONE_OUTER_ANGLE = 0x1002;
constexpr ALenum AL_PITCH = 0x1003;
constexpr ALenum AL_POSITION = 0x1004;
constexpr ALenum AL_DIRECTION = 0x1005;
constexpr ALenum AL_VELOCITY = 0x1006;
constexpr ALenum AL_LOOPING = 0x1007;
constexpr ALenum AL_BUFFER = 0x1009;
constexpr ALenum AL_GAIN = 0x100A;
constexpr ALenum AL_MIN_GAIN = 0x100D;
constexpr ALenum AL_MAX_GAIN = 0x100E;
constexpr ALenum AL_ORIENTATION = 0x100F;
constexpr ALenum AL_SOURCE_STATE = 0x1010;
constexpr ALenum AL_BUFFERS_QUEUED = 0x1015;
constexpr ALenum AL_BUFFERS_PROCESSED = 0x1016;
constexpr ALenum AL_REFERENCE_DISTANCE = 0x1020;
constexpr ALenum AL_ROLLOFF_FACTOR = 0x1021;
constexpr ALenum AL_CONE_OUTER_GAIN = 0x1022;
constexpr ALenum AL_MAX_DISTANCE = 0x1023;
constexpr ALenum AL_SEC_OFFSET = 0x1024;
constexpr ALenum AL_SAMPLE_OFFSET = 0x1025;
constexpr ALenum AL_BYTE_OFFSET = 0x1026;
constexpr ALenum AL_SOURCE_TYPE = 0x1027;
constexpr ALenum AL_DOPPLER_FACTOR = 0xC000;
constexpr ALenum AL_DISTANCE_MODEL = 0xD000;
constexpr ALenum AL_SOURCE_DIRECT = 0xE000;

// Buffer parameters.
constexpr ALenum AL_FREQUENCY = 0x2001;
constexpr ALenum AL_BITS = 0x2002;
constexpr ALenum AL_CHANNELS = 0x2003;
constexpr ALenum AL_SIZE = 0x2004;

// Distance models.
constexpr ALenum AL_NONE = 0;
constexpr ALenum AL_INVERSE_DISTANCE = 0xD001;
constexpr ALenum AL_INVERSE_DISTANCE_CLAMPED = 0xD002;
constexpr ALenum AL_LINEAR_DISTANCE = 0xD003;
constexpr ALenum AL_LINEAR_DISTANCE_CLAMPED = 0xD004;
constexpr ALenum AL_EXPONENT_DISTANCE = 0xD005;
constexpr ALenum AL_EXPONENT_DISTANCE_CLAMPED = 0xD006;

// Formats.
constexpr ALenum AL_FORMAT_MONO8 = 0x1100;
constexpr ALenum AL_FORMAT_MONO16 = 0x1101;
constexpr ALenum AL_FORMAT_STEREO8 = 0x1102;
constexpr ALenum AL_FORMAT_STEREO16 = 0x1103;
constexpr ALenum AL_FORMAT_QUAD8 = 0x1204;
constexpr ALenum AL_FORMAT_QUAD16 = 0x1205;
constexpr ALenum AL_FORMAT_QUAD32 = 0x1206;
constexpr ALenum AL_FORMAT_51CHN8 = 0x120A;
constexpr ALenum AL_FORMAT_51CHN16 = 0x120B;
constexpr ALenum AL_FORMAT_51CHN32 = 0x120C;
constexpr ALenum AL_FORMAT_61CHN8 = 0x120D;
constexpr ALenum AL_FORMAT_61CHN16 = 0x120E;
constexpr ALenum AL_FORMAT_61CHN32 = 0x120F;
constexpr ALenum AL_FORMAT_71CHN8 = 0x1210;
constexpr ALenum AL_FORMAT_71CHN16 = 0x1211;
constexpr ALenum AL_FORMAT_71CHN32 = 0x1212;
constexpr ALenum AL_FORMAT_QUAD8_LOKI = 0x10004;
constexpr ALenum AL_FORMAT_QUAD16_LOKI = 0x10005;
constexpr ALenum AL_FORMAT_MONO_FLOAT32 = 0x10010;
constexpr ALenum AL_FORMAT_STEREO_FLOAT32 = 0x10011;
constexpr ALenum AL_FORMAT_MONO_DOUBLE_EXT = 0x10012;
constexpr ALenum AL_FORMAT_STEREO_DOUBLE_EXT = 0x10013;

// Context and device parameters.
constexpr ALenum ALC_CAPTURE_DEVICE_SPECIFIER = 0x310;
constexpr ALenum ALC_CAPTURE_SAMPLES = 0x312;
constexpr ALenum ALC_DEVICE_SPECIFIER = 0x1005;

// Channels and bytes per sample of a format value; 0 and 0 for an unknown one.
int AL_FormatChannels(ALenum format);
int AL_FormatBytes(ALenum format);

struct ALCcontext;
class ALCdevice_struct;
using ALCdevice = ALCdevice_struct;

// Sources.
void alGenSources(ALsizei count, ALuint* ids);
void alDeleteSources(ALsizei count, const ALuint* ids);
void alSourcePlay(ALuint id);
void alSourcePause(ALuint id);
void alSourceStop(ALuint id);
void alSourceQueueBuffers(ALuint id, ALsizei count, const ALuint* bufferIds);
void alSourceUnqueueBuffers(ALuint id, ALsizei count, ALuint* bufferIds);
void alSourcef(ALuint id, ALenum param, ALfloat value);
void alSource3f(ALuint id, ALenum param, ALfloat x, ALfloat y, ALfloat z);
void alSourcei(ALuint id, ALenum param, ALint value);
void alGetSourcef(ALuint id, ALenum param, ALfloat* value);
void alGetSourcei(ALuint id, ALenum param, ALint* value);
void alSourceListenerMask(ALuint id, ALuint mask);
void alSetListenerMask(ALuint mask);

// Buffers. Buffers refer to the caller's samples and never copy them.
void alGenBuffers(ALsizei count, ALuint* ids);
void alDeleteBuffers(ALsizei count, const ALuint* ids);
void alBufferData(ALuint id, ALenum format, const void* data, ALsizei size, ALsizei frequency);
void alGetBufferi(ALuint id, ALenum param, ALint* value);
bool alIsBuffer(ALuint id);
void alBufferName(ALuint id, const char* text);
void alBufferOwnsData(ALuint id);
ALuint alCreateBufferFromPCM(const void* data, ALsizei size, int channels, int bits, float frequency);
ALuint alCreateBufferFromWAV(const void* data, ALsizei size);

// Listener.
void alListener3f(ALenum param, ALfloat x, ALfloat y, ALfloat z);
void alListenerf(ALenum param, ALfloat value);
void alListenerfv(ALenum param, const ALfloat* values);
void alDistanceModel(ALenum model);
ALenum alGetError();

// Devices and contexts (these take no context lock).
ALCdevice* alcOpenDevice(const char* name);
bool alcCloseDevice(ALCdevice* device);
ALCcontext* alcCreateContext(ALCdevice* device, const ALint* attributes);
void alcDestroyContext(ALCcontext* context);
bool alcMakeContextCurrent(ALCcontext* context);
ALCcontext* alcGetCurrentContext();
void alcGetIntegerv(ALCdevice* device, ALenum param, ALsizei size, ALint* out);
const char* alcGetString(ALCdevice* device, ALenum param);
ALCdevice* alcCaptureOpenDevice(const char* name, ALuint frequency, ALenum format, ALsizei bufferSize);
bool alcCaptureCloseDevice(ALCdevice* device);
void alcCaptureStart(ALCdevice* device);
void alcCaptureStop(ALCdevice* device);
void alcCaptureSamples(ALCdevice* device, void* buffer, ALsizei samples);

// Configuration lookups: every key answers its default (no file is read).
const char* AL_GetConfigValue(const char* block, const char* key, const char* def);

// Start-up helpers of the engine: opens the default device and makes a
// current context once; reports a pending error to the debug console.
bool AL_OpenDefaultDevice();
// Closes what AL_OpenDefaultDevice opened (shutdown and tests); it may then open again.
void AL_CloseDefaultDevice();
void AL_ReportError();

// The audio tick's time stamp (microseconds) that alSourcePlay stamps a
// source with; written by the engine's tick from its own thread.
void ALC_SetTickTime(int64_t microseconds);
int64_t ALC_TickTime();

// Whether any source holds a buffer whose sample memory contains p; sample
// memory must not be freed while this answers true.
bool ALC_SampleMemoryInUse(const void* p);
// Frees sample memory through the memory manager, unless a buffer still
// points into it: then, in debug builds, refuses (logs, returns false).
bool ALC_FreeSampleMemory(void* p);

} // namespace kxal
