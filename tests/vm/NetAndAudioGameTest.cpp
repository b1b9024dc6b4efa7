// Games of network sends, platform queries and stereo buffer sounds, built
// by the databuild tool and run by the shipped runner: what each printed is
// checked line by line, what it sent is read back by the test from loopback
// sockets of its own, and what it played is measured in the rendered mix.

#include "support/CallScript.h"
#include "support/RenderedWav.h"
#include "support/TableGame.h"

#include "AudioChunks.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace {

class NetAndAudioGame : public ::testing::Test {
protected:
    void Check(const std::vector<tablegame::Case>& cases,
               const std::function<void(const assemblygame::Run&)>& then = {}) {
        tablegame::Check(dir.Path(), cases, then);
    }

    assemblygame::GameDirectory dir{"net-audio-game"};
};

// A socket of the test bound to a free loopback port: UDP to collect the
// game's datagrams, or TCP listening for the game's connect.
struct NetAudioLoopback {
    explicit NetAudioLoopback(bool udp) {
        fd = ::socket(AF_INET, udp ? SOCK_DGRAM : SOCK_STREAM, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof at;
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 ||
            (!udp && ::listen(fd, 4) != 0) || ::getsockname(fd, reinterpret_cast<sockaddr*>(&at), &length) != 0)
            return;
        port = ntohs(at.sin_port);
    }
    ~NetAudioLoopback() {
        if (fd >= 0) ::close(fd);
    }
    NetAudioLoopback(const NetAudioLoopback&) = delete;
    NetAudioLoopback& operator=(const NetAudioLoopback&) = delete;

    // The next datagram waiting, or "" after a second without one.
    std::string Datagram() const {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 1000) != 1) return {};
        char bytes[256];
        const ssize_t n = ::recv(fd, bytes, sizeof bytes, 0);
        return n > 0 ? std::string(bytes, size_t(n)) : std::string();
    }

    // Everything the first connection accepted sent before it closed.
    std::string Stream() const {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 1000) != 1) return {};
        const int client = ::accept(fd, nullptr, nullptr);
        if (client < 0) return {};
        std::string all;
        pollfd q{client, POLLIN, 0};
        char bytes[256];
        while (::poll(&q, 1, 1000) == 1) {
            const ssize_t n = ::recv(client, bytes, sizeof bytes, 0);
            if (n <= 0) break;
            all.append(bytes, size_t(n));
        }
        ::close(client);
        return all;
    }

    int fd = -1;
    int port = 0;
};

std::string NetAudioU32(uint32_t v) {
    std::string out(4, '\0');
    for (int i = 0; i < 4; ++i) out[size_t(i)] = char((v >> (8 * i)) & 0xFF);
    return out;
}

// A framed packet: the 12-byte header (0xDEADC0DE, 12, payload size, little
// end first) and the payload.
std::string NetAudioPacket(const std::string& payload) {
    return NetAudioU32(0xDEADC0DEu) + NetAudioU32(12) + NetAudioU32(uint32_t(payload.size())) + payload;
}

// A buffer of the bytes "abcde" (buffer_u8 is 1).
std::vector<std::string> NetAudioFiveBytes() {
    return {"b = buffer_create(5, 0, 1)",     "buffer_write(b, 1, 97)", "buffer_write(b, 1, 98)",
            "buffer_write(b, 1, 99)",         "buffer_write(b, 1, 100)", "buffer_write(b, 1, 101)"};
}

// Names resolve without a lookup when they are "localhost" or dotted text,
// and to "" when they cannot be resolved at all.
TEST_F(NetAndAudioGame, NamesResolveToDottedText) {
    Check({{"resolve",
            {"show network_resolve(\"localhost\")", "show network_resolve(\"127.0.0.1\")",
             "show network_resolve(\"10.20.30.40\")", "show network_resolve(\"no such host.invalid\")"},
            {"127.0.0.1", "127.0.0.1", "10.20.30.40", ""}}});
}

// A packet sent on a raw TCP connection carries the 12-byte header before
// the payload, and the result counts both; a size past the buffer's end
// sends the whole buffer. An id out of the table or one freed sends nothing
// and answers -1 without a report.
TEST_F(NetAndAudioGame, PacketsGoOutFramedAndCountTheirHeader) {
    NetAudioLoopback listener(false);
    ASSERT_GT(listener.port, 0);
    std::vector<std::string> statements = NetAudioFiveBytes();
    const std::vector<std::string> rest = {
        "c = network_create_socket(0)",
        "show network_connect_raw(c, \"127.0.0.1\", " + std::to_string(listener.port) + ")",
        "show network_send_packet(c, b, 3)",
        "show network_send_packet(c, b, 5)",
        "show network_send_packet(5000, b, 5)",
        "d = network_create_socket(0)",
        "network_destroy(d)",
        "show network_send_packet(d, b, 5)",
        "network_destroy(c)"};
    statements.insert(statements.end(), rest.begin(), rest.end());
    Check({{"packets", statements, {"0", "15", "17", "-1", "-1"}}});
    EXPECT_EQ(listener.Stream(), NetAudioPacket("abc") + NetAudioPacket("abcde"));
}

// Raw datagrams go out as they are (the result is their size); framed ones
// carry the header; a broadcast (sent to loopback in a loopback-only run)
// answers the size; a host that does not resolve is a failed send (-2) that
// names the host, and so is a send the system refuses (to port 0), after the
// system's error text.
TEST_F(NetAndAudioGame, DatagramsRawFramedAndBroadcast) {
    NetAudioLoopback peer(true);
    ASSERT_GT(peer.port, 0);
    const std::string port = std::to_string(peer.port);
    std::vector<std::string> statements = NetAudioFiveBytes();
    const std::vector<std::string> rest = {
        "u = network_create_socket(1)",
        "show network_send_udp_raw(u, \"127.0.0.1\", " + port + ", b, 4)",
        "show network_send_udp(u, \"localhost\", " + port + ", b, 2)",
        "show network_send_broadcast(u, " + port + ", b, 5)",
        "show network_send_udp_raw(u, \"no such host.invalid\", " + port + ", b, 4)",
        "show network_send_broadcast(5000, " + port + ", b, 5)",
        "show network_send_udp_raw(u, \"127.0.0.1\", 0, b, 4)",
        "network_destroy(u)"};
    statements.insert(statements.end(), rest.begin(), rest.end());
    Check({{"datagrams",
            statements,
            {"4", "14", "5", "Socket(0): host 'no such host.invalid' does not resolve, nothing sent.", "-2",
             "-1", "Error (WSAEINVAL): invalid argument", "-2"},
            {"RUNNER_NET_LOOPBACK=1"}}});
    EXPECT_EQ(peer.Datagram(), "abcd");
    EXPECT_EQ(peer.Datagram(), NetAudioPacket("ab"));
    EXPECT_EQ(peer.Datagram(), "abcde");
    EXPECT_EQ(peer.Datagram(), "");
}

// Platform queries of a desktop with no display of its own: no device type
// (-1), 96 dots per inch each way, no window with the focus; a console-only
// name is a stub that answers -1 whatever it is given.
TEST_F(NetAndAudioGame, PlatformQueriesOfAHeadlessDesktop) {
    Check({{"platform",
            {"show Nimb_GetDevice()", "show display_get_dpi_x()", "show display_get_dpi_y()",
             "show window_has_focus()", "show xboxone_get_user_count()", "show xboxone_get_user(3)",
             "show psn_default_user_name()"},
            {"-1", "96", "96", "0", "-1", "-1", "-1"}}});
}

// A stereo source at the listener is heard at this share on each side, its
// left channel only on the left and its right only on the right.
constexpr double kNetAudioPan = 0.70710678;

// Stereo buffer sounds, 8-bit and 16-bit, started together at 48000 Hz,
// both from 0.02 s on: 0.1 s of 8-bit frames (two bytes each) of left byte
// 192 and right byte 64 ((byte - 128) / 128, so +0.5 and -0.5 of full
// scale), and 0.2 s of 16-bit frames of left 8000 and right -4000. Each
// side carries only its own channels: first the sum of both sounds, then
// the 16-bit one alone. A voice started part-way through fades in over its
// first 240 frames (a listed departure); the fade scales both sides alike.
TEST_F(NetAndAudioGame, StereoBufferSoundsKeepTheirSidesApart) {
    // One u16 per 8-bit frame (left byte first), one u32 per 16-bit frame.
    const std::vector<std::string> statements = {
        "b8 = buffer_create(9600, 0, 2)",
        "buffer_fill(b8, 0, 3, " + std::to_string(64 * 256 + 192) + ", 9600)",
        "s8 = audio_create_buffer_sound(b8, 1, 48000, 0, 9600, 1)",
        "b16 = buffer_create(38400, 0, 4)",
        "buffer_fill(b16, 0, 5, " + std::to_string((65536ull - 4000) * 65536ull + 8000) + ", 38400)",
        "s16 = audio_create_buffer_sound(b16, 4, 48000, 0, 38400, 1)",
        "audio_sound_set_track_position(s8, 0.02)",
        "audio_sound_set_track_position(s16, 0.02)",
        "audio_play_sound(s8, 1, 0)",
        "audio_play_sound(s16, 1, 0)"};
    Check({{"stereo",
            statements,
            {},
            {"RUNNER_FRAMES=20", "RUNNER_AUDIO_WAV={dir}/mix.wav"},
            "  {\"id\": \"OPTN\", \"flags\": 4},\n"}},
          [this](const assemblygame::Run&) {
              const std::vector<std::vector<int>> mix = renderedwav::StereoChannels(dir.Path() / "mix.wav");
              ASSERT_EQ(mix.size(), 2u);
              const std::vector<int>& left = mix[0];
              const std::vector<int>& right = mix[1];
              const auto heard = std::find_if(left.begin(), left.end(), [](int v) { return v != 0; });
              ASSERT_NE(heard, left.end()) << "nothing heard";
              const size_t f = size_t(heard - left.begin());
              ASSERT_GT(left.size(), f + 9600);
              const double bothLeft = 16384 + 8000, bothRight = -16384 - 4000;
              // Fading in: the two sides keep the ratio of the full levels.
              for (size_t i = f + 120; i < f + 236; ++i)
                  if (right[i] >= -500 || std::abs(double(left[i]) / right[i] - bothLeft / bothRight) > 0.05) {
                      ADD_FAILURE() << "fading frame " << i - f << " is " << left[i] << ", " << right[i];
                      break;
                  }
              struct Span {
                  size_t from, to;
                  double left, right;
              };
              const Span spans[] = {{256, 3840, bothLeft, bothRight}, {3840, 8640, 8000, -4000}, {8640, 9600, 0, 0}};
              for (const Span& s : spans) {
                  SCOPED_TRACE(s.from);
                  for (size_t i = f + s.from + 16; i + 16 < f + s.to; ++i)
                      if (std::abs(left[i] - s.left * kNetAudioPan) > 3 ||
                          std::abs(right[i] - s.right * kNetAudioPan) > 3) {
                          ADD_FAILURE() << "frame " << i - f << " is " << left[i] << ", " << right[i] << ", not "
                                        << s.left * kNetAudioPan << ", " << s.right * kNetAudioPan;
                          break;
                      }
              }
          });
}

// A stream of an Ogg file beside the game, 0.25 s of a 1000 Hz sine of
// amplitude 0.5 at 48000 Hz: each case plays it once and the rendered mix
// holds it (louder than 200) for the frames given, within 5 ms; 0 when it
// is never heard, or to the end of the render.
constexpr int kNetAudioToTheEnd = -1;

struct NetAudioStreamCase {
    const char* what;
    std::vector<std::string> statements;
    std::vector<std::string> lines;
    int heard;
    std::string chunks = {}; // after the line that turns audio on
    std::vector<std::string> step = {};
};

// The tone as sound asset 0 of the given kind, its bytes in the audio chunk.
std::string NetAudioToneAsset(int kind) {
    return R"(  {"id": "SOND", "sounds": [{"name": "snd_tone", "kind": )" + std::to_string(kind) +
           R"(, "fileName": "tone.ogg", "audioIndex": 0}]},
  {"id": "AGRP", "groups": ["audiogroup_default"]},
  {"id": "AUDO", "entries": [{"file": "tone.ogg"}]},
)";
}

TEST_F(NetAndAudioGame, StreamsPausedResumedSeekedAndInSyncGroups) {
    const std::vector<uint8_t> ogg =
        databuilder::MakeOgg(1, 48000, databuilder::SineSamples(1, 48000, 12000, 1000, 0.5));
    ASSERT_FALSE(ogg.empty());
    std::ofstream(dir.Path() / "tone.ogg", std::ios::binary)
        .write(reinterpret_cast<const char*>(ogg.data()), std::streamsize(ogg.size()));
    const NetAudioStreamCase cases[] = {
        // Played from 0.15 s on: the last 0.1 s is heard.
        {"seeked",
         {"t = audio_create_stream(\"tone.ogg\")", "v = audio_play_sound(t, 1, 0)",
          "audio_sound_set_track_position(v, 0.15)", "show audio_is_playing(v)"},
         {"create stream 300000", "1"},
         4800},
        // Sent back to 0.15 s in every step while it plays: heard to the end.
        {"seeked while playing",
         {"t = audio_create_stream(\"tone.ogg\")", "v = audio_play_sound(t, 1, 0)"},
         {"create stream 300000"},
         kNetAudioToTheEnd,
         {},
         {"audio_sound_set_track_position(v, 0.15)"}},
        // Paused and never resumed: nothing is heard, and it stays at its
        // start. Its source is not playing yet when it is paused (the
        // streaming thread starts it), so the channel is held paused and the
        // source never reaches the paused state the query reads: 0.
        {"paused",
         {"t = audio_create_stream(\"tone.ogg\")", "v = audio_play_sound(t, 1, 0)", "audio_pause_sound(v)",
          "show audio_is_paused(v)", "show audio_sound_get_track_position(v)"},
         {"create stream 300000", "0", "0"},
         0},
        // Paused, then resumed: heard whole.
        {"resumed",
         {"t = audio_create_stream(\"tone.ogg\")", "v = audio_play_sound(t, 1, 0)", "audio_pause_sound(v)",
          "audio_resume_sound(v)", "show audio_is_paused(v)"},
         {"create stream 300000", "0"},
         12000},
        // Played through a started sync group, not looping: the group's
        // clock runs on and every block seeks each sound to the clock
        // modulo its length, so it is heard again and again to the end.
        {"sync group",
         {"t = audio_create_stream(\"tone.ogg\")", "h = audio_create_sync_group(0)",
          "show audio_play_in_sync_group(h, t)", "audio_start_sync_group(h)",
          "show audio_sync_group_is_playing(h)"},
         {"create stream 300000", "0", "1"},
         kNetAudioToTheEnd},
        // A sound asset whose Ogg bytes stay in memory and are decoded as it
        // plays, and one decoded whole at load: each heard whole.
        {"ogg in memory",
         {"v = audio_play_sound(0, 1, 0)", "show audio_is_playing(v)"},
         {"1"},
         12000,
         NetAudioToneAsset(102)},
        {"ogg decoded at load",
         {"v = audio_play_sound(0, 1, 0)", "show audio_is_playing(v)"},
         {"1"},
         12000,
         NetAudioToneAsset(103)},
    };
    for (const NetAudioStreamCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(dir.Path() / "mix.wav");
        Check({{c.what,
                c.statements,
                c.lines,
                // The mix is rendered by the runtime clock: on the wall clock a
                // step late by more than the sound's last 0.1 s (a loaded
                // machine) let it end before the next step's seek.
                {"RUNNER_FRAMES=30", "RUNNER_FAKE_CLOCK=1", "RUNNER_AUDIO_WAV={dir}/mix.wav"},
                "  {\"id\": \"OPTN\", \"flags\": 4},\n" + c.chunks,
                false,
                c.step}},
              [this, &c](const assemblygame::Run& run) {
                  const std::vector<std::vector<int>> mix =
                      renderedwav::StereoChannels(dir.Path() / "mix.wav");
                  ASSERT_EQ(mix.size(), 2u) << run.output;
                  const std::vector<int>& left = mix[0];
                  ASSERT_GT(left.size(), 14400u) << "rendered too short to judge";
                  const auto loud = [](int v) { return std::abs(v) > 200; };
                  const auto first = std::find_if(left.begin(), left.end(), loud);
                  if (c.heard == 0) {
                      EXPECT_EQ(first, left.end()) << "heard at sample " << first - left.begin();
                      return;
                  }
                  ASSERT_NE(first, left.end()) << run.output;
                  const auto last = std::find_if(left.rbegin(), left.rend(), loud).base();
                  if (c.heard == kNetAudioToTheEnd) {
                      EXPECT_GT(last - first, 3 * 12000);
                      // Heard into the render's last 5 ms.
                      EXPECT_LE(left.end() - last, 240);
                      return;
                  }
                  EXPECT_NEAR(double(last - first), c.heard, 240);
              });
    }
}

} // namespace

namespace {

// A stream seeked back to its start in one step: from then on the whole
// sound is heard again, whether the seek came while more was left to decode
// or while its last block played (its decoder already at the end).
struct NetAudioSeekCase {
    const char* what;
    int seekStep;
    std::string play = "v = audio_play_sound(audio_create_stream(\"tone.ogg\"), 1, 0)";
    std::string chunks = {}; // after the line that turns audio on
};

TEST_F(NetAndAudioGame, AStreamSeekedBackPlaysWholeFromThere) {
    // 1.0 s at 22050 Hz mono: three whole blocks of 8192 frames and a
    // short fourth, whose play runs from 0.74 s to the end.
    const std::vector<uint8_t> ogg =
        databuilder::MakeOgg(1, 22050, databuilder::SineSamples(1, 22050, 22050, 440, 0.5));
    ASSERT_FALSE(ogg.empty());
    std::ofstream(dir.Path() / "tone.ogg", std::ios::binary)
        .write(reinterpret_cast<const char*>(ogg.data()), std::streamsize(ogg.size()));
    const NetAudioSeekCase cases[] = {
        {"seeked while more is left to decode", 10},
        {"seeked while its last block plays", 26},
        // A sound asset whose Ogg bytes stay in memory streams the same way.
        {"in memory, seeked while its last block plays", 26, "v = audio_play_sound(0, 1, 0)",
         NetAudioToneAsset(102)},
    };
    for (const NetAudioSeekCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(dir.Path() / "mix.wav");
        assemblygame::Program program;
        program.main = callscript::Assemble({c.play, "steps = 0", "show \"started\""});
        program.step = "    push.v self.steps\n    push.i.e 1\n    conv.i.v\n    add.v.v\n    pop.v.v self.steps\n"
                       "    push.v self.steps\n    push.i.e " +
                       std::to_string(c.seekStep) +
                       "\n    conv.i.v\n    set.v.v eq\n    bf later\n" +
                       callscript::Statements({"audio_sound_set_track_position(v, 0)", "show \"seeked\""}) +
                       "later:\n    exit.i\n";
        assemblygame::RunOptions options;
        options.environment = {"RUNNER_FRAMES=75", "RUNNER_FAKE_CLOCK=1",
                               "RUNNER_AUDIO_WAV=" + (dir.Path() / "mix.wav").string()};
        options.chunks = "  {\"id\": \"OPTN\", \"flags\": 4},\n" + c.chunks;
        const assemblygame::Run run = assemblygame::BuildAndRun(dir.Path(), program, options);
        assemblygame::ExpectOrderlyEnd(run, false);
        assemblygame::ExpectLines(run, {"started"});
        assemblygame::ExpectLines(run, {"seeked"});
        const std::vector<std::vector<int>> mix = renderedwav::StereoChannels(dir.Path() / "mix.wav");
        ASSERT_EQ(mix.size(), 2u) << run.output;
        const std::vector<int>& left = mix[0];
        const auto loud = [](int v) { return std::abs(v) > 200; };
        const auto first = std::find_if(left.begin(), left.end(), loud);
        ASSERT_NE(first, left.end()) << run.output;
        const auto last = std::find_if(left.rbegin(), left.rend(), loud).base();
        // Heard from the start to the seek's step (30 a second), then the
        // whole second again; within half a step.
        const double heard = double(last - first) / 48000.0;
        EXPECT_NEAR(heard, c.seekStep / 30.0 + 1.0, 1.0 / 60.0);
    }
}

} // namespace
