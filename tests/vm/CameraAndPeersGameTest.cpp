// Games built by the databuild tool and run by the shipped runner that reach
// what no built-in names on its own: a camera rebuilt for a perspective
// projection and the collector keeping its script alive, an instance a
// sequence makes at a depth, the physics checks a debug run reports, the
// temporary folder a game falls back to, and acknowledgements between two
// reliable datagram sockets.

#include "support/AssemblyGame.h"
#include "support/CallScript.h"

#include "assets/image/ImageDecode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

namespace cpfs = std::filesystem;

class CameraAndPeersGame : public ::testing::Test {
protected:
    assemblygame::GameDirectory dir{"camera-peers"};
};

// Whether the machine has an interface up, other than loopback, with an
// address: what a game is told as its network connection.
bool CameraAndPeers_HasNetwork() {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return false;
    bool found = false;
    for (ifaddrs* a = list; a && !found; a = a->ifa_next)
        found = a->ifa_addr && (a->ifa_flags & IFF_UP) && !(a->ifa_flags & IFF_LOOPBACK) &&
                (a->ifa_addr->sa_family == AF_INET || a->ifa_addr->sa_family == AF_INET6);
    freeifaddrs(list);
    return found;
}

// A jump to label unless the list counting the steps holds n entries.
std::string CameraAndPeers_OnStep(const std::string& list, int n, const std::string& label) {
    return "    push.v self." + list + "\n    call.i ds_list_size 1\n    push.i.e " + std::to_string(n) +
           "\n    conv.i.v\n    set.v.v eq\n    bf " + label + "\n";
}

// A jump to label once the list counting the steps holds more than n.
std::string CameraAndPeers_UpToStep(const std::string& list, int n, const std::string& label) {
    return "    push.v self." + list + "\n    call.i ds_list_size 1\n    push.i.e " + std::to_string(n) +
           "\n    conv.i.v\n    set.v.v le\n    bf " + label + "\n";
}

// A sequence of one instance track whose only key is obj_two (object 2).
constexpr const char* kCameraAndPeersSequence = R"(
  {"id": "SEQN", "sequences": [{"name": "seq", "length": 30, "tracks": [
     {"type": 14, "name": "inst", "keyframes": [{"position": 0, "length": 30, "keys": [
        {"channel": 0, "ints": [2]}]}]}]}]},)";

// One game of the room's world: what it printed after each label is checked
// against what a game is promised.
TEST_F(CameraAndPeersGame, WorldPiecesAGameReachesOnlyThroughOthers) {
    const cpfs::path& d = dir.Path();
    // The game's own temporary folder is taken by a file: the game is given
    // the temporary folder itself.
    cpfs::create_directories(d / "tmp");
    const std::string own = (d / "tmp" / ("runner-" + std::to_string(geteuid()) + "-BytecodeGame")).string();
    std::ofstream(own) << "not a folder";
    // The options file turns the physics checks' reports on.
    std::ofstream(d / "options.ini") << "[DEFAULT]\nDebug=1\n";

    assemblygame::Program program;
    program.main = callscript::Assemble({
        "show \"temp\"",
        "show builtin.temp_directory",
        "show \"network\"",
        "show os_is_network_connected()",
        // A camera given a perspective projection is rebuilt as one when
        // its area changes: its eye stands back by its width from the
        // area's centre (60, 45), the projection spans 1 by -height/width.
        "show \"perspective\"",
        "c = camera_create()",
        "camera_set_proj_mat(c, matrix_build_projection_perspective(1, 1, 1, 100))",
        "camera_set_view_pos(c, 10, 20)",
        "camera_set_view_size(c, 100, 50)",
        "v = camera_get_view_mat(c)",
        "show array_get(v, 0)",
        "show array_get(v, 5)",
        "show array_get(v, 10)",
        "show array_get(v, 12)",
        "show array_get(v, 13)",
        "show array_get(v, 14)",
        "p = camera_get_proj_mat(c)",
        "show array_get(p, 0)",
        "show array_get(p, 5)",
        "show array_get(p, 10)",
        "show array_get(p, 11)",
        "show array_get(p, 14)",
        "show array_get(p, 15)",
        // An instance track's object made by a sequence instance outside a
        // layer: at (0, 0), depth 0, marked as driven by the sequence.
        "show \"sequence\"",
        "instance_destroy(2)",
        "show instance_number(2)",
        "l = layer_create(50)",
        "e = layer_sequence_create(l, 0, 0, 0)",
        "s = layer_sequence_get_instance(e)",
        "sequence_instance_override_object(s, 1, 1)",
        "show instance_number(2)",
        "n = instance_find(2, 0)",
        "show variable_instance_get(n, \"x\")",
        "show variable_instance_get(n, \"y\")",
        "show variable_instance_get(n, \"depth\")",
        "show variable_instance_get(n, \"in_sequence\")",
        // A camera whose script is a method keeps it through a collection;
        // one destroyed lets its keeper go.
        "show \"scripts\"",
        "g = camera_create()",
        "camera_set_begin_script(g, method(json_parse(\"{}\"), 100000))",
        "camera_destroy(g)",
        "k = camera_create_view(0, 0, 64, 64)",
        "camera_set_update_script(k, method(json_parse(\"{}\"), 100000))",
        "gc_collect()",
        "builtin.view_enabled = 1",
        "view_set_visible(0, 1)",
        "view_set_camera(0, k)",
        "physics_world_create(0.1)",
        "q = ds_list_create()",
        "show \"end\"",
    });
    // A debug run reports a failed physics check, as an error that ends the
    // game: on the third step, after two frames were drawn.
    program.step = callscript::Statements({"ds_list_add(q, 1)", "o = method(json_parse(\"{}\"), 100001)",
                                        "o = method(json_parse(\"{}\"), 100001)"}) +
                   CameraAndPeers_OnStep("q", 3, "third") +
                   callscript::Statements({"show \"physics\"", "physics_world_update_speed(20000)"}) +
                   "third:\n    exit.i\n";
    program.scripts = {{"scr_update", callscript::Assemble({"show \"update\""})},
                       {"scr_other", callscript::Assemble({"show \"other\""})}};
    assemblygame::RunOptions options;
    options.chunks = kCameraAndPeersSequence;
    options.environment = {"TMPDIR=" + (d / "tmp").string(), "RUNNER_FRAMES=4", "RUNNER_FAKE_CLOCK=1"};
    const assemblygame::Run run = assemblygame::BuildAndRun(d, program, options);
    // Ended by the physics error.
    assemblygame::ExpectOrderlyEnd(run, true);
    assemblygame::ExpectLines(
        run,
        {"temp", "Error! the game's temporary folder '" + own + "' cannot be made or is not this user's own.",
         (d / "tmp").string() + "/", "network"});
    assemblygame::ExpectLines(run, {"network", CameraAndPeers_HasNetwork() ? "1" : "0", "perspective"});
    // The view: x, y and z axes unturned, the eye at (60, 45, -100) moved to
    // the origin. The projection: 2 near / 1, 2 near / -0.5 (read back
    // through the Y flip, so 4), far / (far - near), 1, -near far / (far -
    // near) with near 1 and far 32000.
    assemblygame::ExpectLines(run, {"perspective", "1", "1", "1", "-60", "-45", "100", "2", "4", "1.00", "1",
                                    "-1.00", "0", "sequence"});
    assemblygame::ExpectLines(run, {"sequence", "0", "1", "0", "0", "0", "1", "scripts", "end"});
    // The kept script runs as the view's camera updates, in each of the two
    // frames drawn before the error; the methods each step makes after a
    // collection never take its place.
    const auto end = std::find(run.lines.begin(), run.lines.end(), "end");
    const auto physics = std::find(end, run.lines.end(), "physics");
    EXPECT_EQ(std::count(end, physics, "update"), 2) << run.output;
    EXPECT_EQ(std::count(end, physics, "other"), 0) << run.output;
    const auto report = std::find(physics, run.lines.end(), "update speed <= 10000 ");
    ASSERT_NE(report, run.lines.end()) << run.output;
    EXPECT_EQ(report[1], "at qvl_Object_obj_main_Step_0") << run.output;
}

// A UDP port of loopback free a moment ago, for the game to bind.
int CameraAndPeers_FreeUdpPort() {
    const int handle = socket(AF_INET, SOCK_DGRAM, 0);
    if (handle < 0) return 0;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (bind(handle, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(handle, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    close(handle);
    return port;
}

// Two reliable datagram sockets of one game: a sends b 50 datagrams a step
// for 83 steps, more than the 4096 a sender keeps unacknowledged. Each full
// ring of 254 numbers b acknowledges at once, and what a hears acknowledged
// it no longer keeps: nothing is dropped for want of room, and b hears every
// datagram once.
TEST_F(CameraAndPeersGame, AcknowledgedDatagramsAreNoLongerKept) {
    const int port = CameraAndPeers_FreeUdpPort();
    ASSERT_GT(port, 0);
    const std::string to = "\"127.0.0.1\", " + std::to_string(port);
    const cpfs::path& d = dir.Path();
    std::ofstream(d / "create.asm") << callscript::Assemble({
        "a = network_create_socket_ext(1, 0)",
        "network_set_config(2, a)",
        "b = network_create_socket_ext(1, " + std::to_string(port) + ")",
        "network_set_config(2, b)",
        "m = buffer_create(1, 0, 1)",
        "buffer_write(m, 1, 7)",
        "heard = ds_list_create()",
        "steps = ds_list_create()",
    });
    std::vector<std::string> sends(50, "network_send_udp(a, " + to + ", m, 1)");
    std::ofstream(d / "step.asm") << callscript::Statements({"ds_list_add(steps, 1)"}) +
                                         CameraAndPeers_UpToStep("steps", 83, "sent") +
                                         callscript::Statements(sends) + "sent:\n" +
                                         CameraAndPeers_OnStep("steps", 86, "later") +
                                         callscript::Statements(
                                             {"show \"heard\"", "show ds_list_size(heard)", "game_end()"}) +
                                         "later:\n    exit.i\n";
    std::ofstream(d / "network.asm") << callscript::Assemble({"ds_list_add(heard, 1)"});
    assemblygame::Build(d, assemblygame::NetworkGameManifest("rudpgame", "RudpGame", "Rudp Game"));
    const assemblygame::Run run = assemblygame::RunData(d, {}, {"RUNNER_FRAMES=120", "RUNNER_FAKE_CLOCK=1"});
    assemblygame::ExpectOrderlyEnd(run, false);
    assemblygame::ExpectLines(run, {"heard", "4150"});
    EXPECT_EQ(run.output.find("too many unacknowledged packets"), std::string::npos) << run.output;
}

// The pixel (x, y) of a 128 x 128 frame as 0xRRGGBB.
uint32_t CameraAndPeers_Pixel(const DecodedImage& image, int x, int y) {
    const uint8_t* at = image.pixels.get() + (size_t(y) * 128 + size_t(x)) * 4;
    return uint32_t(at[0]) << 16 | uint32_t(at[1]) << 8 | at[2];
}

// A 128 x 128 game drawn by OpenGL: view 0 shows the room's area (8, 0) to
// (72, 64) through a camera on the whole window, with no application
// surface. Its draw event draws physics particles with a 4 x 4 white sprite
// scaled, turned and coloured, and reads pixels back at room points; the
// audio overlay shows a sync group.
TEST_F(CameraAndPeersGame, ParticlesDrawnScaledAndTurnedAndReadThroughTheCamera) {
    const cpfs::path& d = dir.Path();
    std::ofstream(d / "create.asm") << callscript::Assemble({
        "application_surface_enable(0)",
        "builtin.view_enabled = 1",
        "view_set_visible(0, 1)",
        "view_set_xport(0, 0)",
        "view_set_yport(0, 0)",
        "view_set_wport(0, 128)",
        "view_set_hport(0, 128)",
        "view_set_camera(0, camera_create_view(8, 0, 64, 64))",
        "physics_world_create(0.1)",
        "physics_world_gravity(0, 0)",
        "show physics_particle_create(0, 16, 16, 0, 0, 65280, 1, 0)",
        "audio_sync_group_debug(audio_create_sync_group(0))",
    });
    // Red at full alpha; 3 wide and 2 high, then a quarter turn
    // counter-clockwise about the particle: room x 16 to 24, y 4 to 16.
    std::ofstream(d / "draw.asm") << callscript::Assemble({
        "draw_clear(0)",
        "physics_particle_draw_ext(0, 0, 0, 0, 3, 2, 90, 255, 1)",
        "show \"pixels\"",
        "show draw_getpixel(20, 10)",
        "show draw_getpixel(12, 10)",
        "show draw_getpixel(20, 20)",
    });
    assemblygame::Build(d, R"({"chunks": [
  {"id": "GEN8", "bytecodeVersion": 17, "debugByte": 0, "gameFileName": "particlegame", "configName": "Default",
   "projectName": "ParticleGame", "displayName": "Particle Game", "majorVersion": 2, "windowWidth": 128,
   "windowHeight": 128, "infoFlags": 0, "gameId": 9, "roomOrder": [0], "gameSpeed": 30},
  {"id": "SCPT", "scripts": []},
  {"id": "CODE", "layout": "new", "entries": [{"name": "qvl_Object_obj_main_Create_0", "assembly": "create.asm"},
     {"name": "qvl_Object_obj_main_Draw_0", "assembly": "draw.asm"}]},
  {"id": "VARI", "layout": "new", "globals": 0, "instances": 0, "locals": 0, "variables": []},
  {"id": "FUNC", "layout": "new", "functions": []},
  {"id": "TPAG", "entries": [{"page": 0, "sourceWidth": 4, "sourceHeight": 4}]},
  {"id": "TXTR", "pages": [{"raw": {"width": 4, "height": 4, "pixels": [
     4294967295, 4294967295, 4294967295, 4294967295, 4294967295, 4294967295, 4294967295, 4294967295,
     4294967295, 4294967295, 4294967295, 4294967295, 4294967295, 4294967295, 4294967295, 4294967295]}}]},
  {"id": "SPRT", "newMode": true, "sprites": [{"name": "spr", "width": 4, "height": 4, "bbox": [0, 0, 3, 3],
                                               "frames": [0]}]},
  {"id": "OBJT", "objects": [{"name": "obj_main", "events": [{"type": 0, "subtype": 0, "code": 0},
     {"type": 8, "subtype": 0, "code": 1}]}]},
  {"id": "ROOM", "rooms": [{"name": "rm_only", "width": 128, "height": 128,
     "instances": [{"x": 0, "y": 0, "object": 0, "id": 100001}]}]},
  {"id": "STRG"}
]})");
    const cpfs::path frames = d / "frames";
    const assemblygame::Run run = assemblygame::RunData(
        d, {}, assemblygame::GlEnvironment({"RUNNER_FRAMES=2", "RUNNER_CAPTURE=" + frames.string() + ":1"}));
    if (!cpfs::exists(frames / "frame-00001.png") && assemblygame::NoGlContext(run, "\npixels\n"))
        GTEST_SKIP() << "no OpenGL context here\n" << run.output;
    assemblygame::ExpectOrderlyEnd(run, false);
    // Room (20, 10) is (24, 20) on the window, inside the turned particle;
    // (12, 10) and (20, 20) lie outside it, where it would lie unturned.
    assemblygame::ExpectLines(run, {"pixels", "255", "0", "0"});
    const std::string png = childprogram::ReadText(frames / "frame-00001.png");
    const DecodedImage image = PNG_Decode(reinterpret_cast<const uint8_t*>(png.data()), png.size(), false);
    ASSERT_EQ(image.width, 128) << run.output;
    ASSERT_EQ(image.height, 128) << run.output;
    // The particle covers window x 16 to 32, y 8 to 32 (twice the room's);
    // the columns and rows next to its sides are left to the rasteriser.
    for (int y = 0; y < 96; ++y)
        for (int x = 0; x < 128; ++x) {
            const bool inside = x >= 16 && x < 32 && y >= 8 && y < 32;
            const bool edge =
                (x == 15 || x == 16 || x == 31 || x == 32) || (y == 7 || y == 8 || y == 31 || y == 32);
            if (edge) continue;
            ASSERT_EQ(CameraAndPeers_Pixel(image, x, y), inside ? 0xFF0000u : 0u) << x << ", " << y;
        }
    // The sync group's line: white text from (10, 100).
    int whiteTop = 128, whiteLeft = 128;
    for (int y = 96; y < 128; ++y)
        for (int x = 0; x < 128; ++x)
            if (CameraAndPeers_Pixel(image, x, y) == 0xFFFFFFu) {
                whiteTop = std::min(whiteTop, y);
                whiteLeft = std::min(whiteLeft, x);
            }
    EXPECT_GE(whiteTop, 100);
    EXPECT_LE(whiteTop, 104);
    EXPECT_GE(whiteLeft, 10);
    EXPECT_LE(whiteLeft, 12);
}

} // namespace
