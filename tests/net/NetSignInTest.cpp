// The sign-in redirect end to end: a builder-made game in the main loop
// opens a raw TCP server in its create event, a browser-like Python client
// sends "GET /?code=X&state=Y", and the game's networking event answers
// with a redirect through network_send_raw and ends the game when the
// client has gone.

#include "shell/Runner.h"

#include "ChunkHelpers.h"
#include "DataFileBuilder.h"
#include "net/NetTestSupport.h"

#include "core/code/BuiltinFunction.h"
#include "core/code/CoreBootstrap.h"
#include "core/services/Instance.h"
#include "core/services/ShellServices.h"
#include "core/value/HeldValue.h"

#include <memory>

namespace socktest {
namespace {

// Carries the test's state between its body and the game's event handlers. The handlers are plain
// functions with no user argument, so they reach it through g_signIn. The create event fills
// server and browser, the networking event fills log and answered, and the test reads all of them
// once Runner_Main has returned.
struct SignInGame {
    std::string dir;
    std::unique_ptr<PythonPeer> browser;
    std::vector<std::string> log; // "type N" per event, the request's first line
    int server = -1;
    int answered = -1;
};
// The handlers use this without a null check, so it has to point to a live SignInGame for the
// whole of Runner_Main.
SignInGame* g_signIn = nullptr;

// False means only that no routine was found under the name, and out is then untouched; a
// routine's own failure shows in out. The instance is passed as both self and other.
bool SignIn_Call(const char* builtin, CInstance* self, std::vector<RValue> args, HeldValue* out) {
    int id = -1;
    if (!Code_Function_Find(builtin, &id)) return false;
    const char* name = nullptr;
    BuiltinRoutine routine = nullptr;
    int count = 0;
    Code_Function_GetArguments(id, &name, &routine, &count);
    if (!routine) return false;
    routine(&out->value, self, self, int(args.size()), args.data());
    return true;
}

RValue SignIn_Real(double v) {
    RValue r;
    RValue_MakeReal(&r, v);
    return r;
}

RValue* SignInCreate(KXObjectBase* self, KXObjectBase*, RValue* result, int, RValue**) {
    HeldValue id;
    // Kind 0, port 0 and at most one client. Port 0 leaves the choice to the system, so the real
    // port is read back from the socket below.
    SignIn_Call("network_create_server_raw", static_cast<CInstance*>(self),
                {SignIn_Real(0), SignIn_Real(0), SignIn_Real(1)}, &id);
    g_signIn->server = int(id.value.real);
    kxSocket* listening = Network_SocketForId(g_signIn->server);
    if (!listening) return result;
    // The script runs on PythonPeer's own thread. A request made here directly would block the
    // main loop that has to answer it.
    g_signIn->browser = std::make_unique<PythonPeer>(
        g_signIn->dir,
        "import http.client, sys\n"
        "c = http.client.HTTPConnection('127.0.0.1', int(sys.argv[1]), timeout=10)\n"
        "c.request('GET', '/?code=X&state=Y')\n"
        "r = c.getresponse()\n"
        "print(r.status, r.getheader('Location'))\n"
        "c.close()\n",
        std::to_string(listening->port));
    return result;
}

RValue* SignInNetwork(KXObjectBase* self, KXObjectBase*, RValue* result, int, RValue**) {
    std::map<std::string, std::string> map;
    std::string bytes;
    {
        DsLockScope lock;
        if (CDS_Map* m = DS_FindMap(AsyncLoad_Get()))
            for (DsMapNode* n = m->FindFirst(); n; n = m->Next(n))
                map[SockValueText(&n->key)] = SockValueText(&n->value);
    }
    // A key absent from the map becomes an empty string, which atoi turns into 0.
    const int type = std::atoi(map["type"].c_str());
    g_signIn->log.push_back("type " + std::to_string(type));
    auto* instance = static_cast<CInstance*>(self);
    if (type == kNetEventData) {
        if (IBuffer* b = Buffer_Get(std::atoi(map["buffer"].c_str())))
            bytes.assign(reinterpret_cast<const char*>(b->data), size_t(b->size));
        // Each data event adds two log entries, its type and this line, so the log expected below
        // also requires the request to arrive in a single event.
        g_signIn->log.push_back(bytes.substr(0, bytes.find("\r\n")));
        // The zero Content-Length lets the client finish reading without waiting for a body. It
        // then closes its connection, which brings the disconnect event. Python's http.client
        // doesn't follow redirects, so the Location is only printed.
        const std::string answer =
            "HTTP/1.1 301 Moved Permanently\r\nLocation: https://jam.invalid/signed-in\r\nContent-Length: 0\r\n\r\n";
        const int buffer = Buffer_Create(int(answer.size()), buffer_fixed, 1);
        std::memcpy(Buffer_Get(buffer)->data, answer.data(), answer.size());
        HeldValue sent;
        SignIn_Call("network_send_raw", instance,
                    {SignIn_Real(std::atoi(map["id"].c_str())), SignIn_Real(buffer), SignIn_Real(double(answer.size()))},
                    &sent);
        g_signIn->answered = int(sent.value.real);
        Buffer_Delete(buffer);
    } else if (type == kNetEventDisconnect) {
        HeldValue ignored;
        // When no game_end built-in is found, the pending room ends the run instead.
        if (!SignIn_Call("game_end", instance, {}, &ignored)) Run_SetPendingRoom(kRoomEndGame);
    }
    return result;
}

// Steps are paced a little so the frame limit bounds the run in time.
RValue* SignInStep(KXObjectBase*, KXObjectBase*, RValue* result, int, RValue**) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return result;
}

CallStackFrame* g_signInHead = nullptr;
// The order matters: the events in the data file refer to these functions by index, 0 for create,
// 1 for networking and 2 for step.
CompiledFunctionEntry g_signInFunctions[] = {
    {"qvl_Object_obj_login_Create_0", SignInCreate, nullptr},
    {"qvl_Object_obj_login_Other_68", SignInNetwork, nullptr},
    {"qvl_Object_obj_login_Step_0", SignInStep, nullptr},
};

void SignInFill(LinkDescriptor* d) {
    d->module.callStackHead = &g_signInHead;
    d->module.functions = g_signInFunctions;
    d->module.functionCount = 3;
}

class NetSignIn : public NetWorld {};

// A whole run of the runner leaves the process's tables freed behind it, so
// this test runs in a process of its own: ctest's NetSignIn runs it by name.
TEST_F(NetSignIn, DISABLED_BrowserRedirectIsReceivedAndAnsweredInTheMainLoop) {
    databuilder::DataFileBuilder file;
    databuilder::HeaderFields header;
    header.displayName = "Sign In";
    header.gameFileName = "signin";
    header.roomOrder = {0};
    header.lastInstanceId = 100001;
    databuilder::AddHeader(file, header);
    databuilder::CodeFields code;
    // Taking the names from the table keeps the file's code entries in the same order as the
    // functions.
    for (const CompiledFunctionEntry& f : g_signInFunctions)
        code.entries.push_back({f.name, std::vector<uint32_t>(4, 0)});
    databuilder::AddCode(file, code);
    databuilder::AddVariables(file, databuilder::VariablesFields{});
    databuilder::ObjectsFields objects;
    databuilder::ObjectFields login;
    login.name = "obj_login";
    // The list is indexed by event type, and each pair holds a subtype and a function index. So
    // {68, 1} under type 7 is Other_68, run by SignInNetwork.
    login.events.resize(15);
    login.events[0] = {{0, 0}};
    login.events[3] = {{0, 2}};
    login.events[7] = {{68, 1}};
    objects.objects.push_back(login);
    databuilder::AddObjects(file, objects);
    databuilder::RoomsFields rooms;
    databuilder::RoomFields room;
    room.name = "rm_login";
    // Object 0 is obj_login, and 100001 matches the header's lastInstanceId.
    room.instances = {{10, 10, 0, 100001, -1}};
    rooms.rooms = {room};
    databuilder::AddRooms(file, rooms);
    std::string path = root + "/signin.win";
    ASSERT_TRUE(file.WriteFile(path));

    SignInGame game;
    game.dir = root;
    g_signIn = &game;
    setenv("RUNNER_FAKE_CLOCK", "1", 1);
    // With at least 1 ms per step, 20000 frames last 20 seconds or more, longer than the client's
    // 10-second timeout.
    setenv("RUNNER_FRAMES", "20000", 1);
    char program[] = "runner";
    char gameOption[] = "-game";
    char* argv[] = {program, gameOption, path.data()};
    // As the program's entry does: the network pass joins the step.
    Net_Install();
    Runner_InstallFloors(); // as Runner_InstallAreas does first
    Runner_Main(3, argv, SignInFill);
    unsetenv("RUNNER_FAKE_CLOCK");
    unsetenv("RUNNER_FRAMES");
    // The peer's thread appends to output until the script ends, so it is joined before output is
    // read.
    if (game.browser) game.browser->Join();
    g_signIn = nullptr;

    ASSERT_GE(game.server, 0);
    // Type 3 is the data event, followed by its request line, and type 2 is the disconnect that
    // ends the game. The comparison is exact, so an extra event fails too.
    EXPECT_EQ(game.log, (std::vector<std::string>{"type 1", "type 3", "GET /?code=X&state=Y HTTP/1.1", "type 2"}));
    EXPECT_GT(game.answered, 0);
    ASSERT_TRUE(game.browser);
    // The script's error output is merged in, so a Python traceback would show up here.
    EXPECT_EQ(game.browser->output, "301 https://jam.invalid/signed-in\n");
    CoreBootstrap_SetVariableCounts(0, 0);
}

} // namespace
} // namespace socktest
