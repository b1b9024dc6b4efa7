// Built-ins and methods of the standard objects called as a game calls
// them, in one running game (games/builtin_calls.win, started once through the
// runner's own start-up): the input is a short program of calls whose
// arguments come from a pool holding a value of every kind, and each result
// joins the pool, so calls chain. Any call must end with a result or a
// script error, never a crash, and within its budget of time and memory.
// After the calls the game runs two frames (step, draw, and the mix of the
// offline audio device), so what a call kept is used as the game uses it.
//
// A call is 4 + n bytes: kind (even: built-in, odd: method), a 16-bit index
// into the built-ins or the methods, the argument count (0 to 4, moved into
// what the built-in accepts), then n pool indices; a method takes one more,
// its self.

#include "BuiltinCallsLeftOut.h"
#include "FuzzHeap.h"
#include "core/base/Console.h"
#include "core/code/BuiltinFunction.h"
#include "core/code/BuiltinRegistry.h"
#include "core/error/RuntimeError.h"
#include "core/gc/GarbageCollector.h"
#include "core/services/Instance.h"
#include "core/services/ObjectLibrary.h"
#include "core/value/RValue.h"
#include "core/value/ValueConversion.h"
#include "platform/WindowScripted.h"
#include "platform/gpu/NullDevice.h"
#include "script/object/Exceptions.h"
#include "script/object/StandardObjects.h"
#include "shell/CommandLine.h"
#include "shell/MainLoop.h"
#include "shell/Runner.h"
#include "shell/RunnerAreas.h"
#include "world/room/RoomRun.h"

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define BUILTIN_CALLS_HEAP_KNOWN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define BUILTIN_CALLS_HEAP_KNOWN 1
#endif
#ifdef BUILTIN_CALLS_HEAP_KNOWN
// The address sanitizer's count of the bytes it has handed out.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif
#include <ctime>
#include <unistd.h>

// A named namespace: the fuzz targets compile several to a unit.
namespace builtin_calls_fuzz {

// Slower than this, or growing the heap by more, a call is a finding. The
// sanitizer test build runs unoptimised, some ten times slower.
#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
constexpr double kCallSeconds = 0.1;
#else
constexpr double kCallSeconds = 1.0;
#endif
constexpr size_t kCallBytes = size_t(256) << 20;
constexpr size_t kPoolLimit = 192;
constexpr int kCallsPerInput = 24;
constexpr int kFramesPerInput = 2;

struct Method {
    KXObjectBase* holder;
    std::string name;
};

struct Game {
    std::vector<int> builtins; // indices into the built-in table
    std::vector<Method> methods;
    CInstance* self = nullptr;
    size_t holders = 0;
    std::unique_ptr<platform::WindowScripted> window;
};
Game& TheGame() {
    static Game game;
    return game;
}

DummyConsole g_builtinCallsQuiet;
void BuiltinCalls_NoExit(int) {}

RValue Real(double x) {
    RValue v;
    RValue_MakeReal(&v, x);
    return v;
}
RValue Text(const char* s) {
    RValue v;
    RValue_InitUnset(&v);
    RValue_MakeString(&v, s);
    return v;
}
RValue Int32(int32_t x) {
    RValue v;
    v.i64 = 0;
    v.i32 = x;
    v.flags = 0;
    v.kind = uint32_t(RValueKind::Int32);
    return v;
}
RValue Int64(int64_t x) {
    RValue v;
    v.i64 = x;
    v.flags = 0;
    v.kind = uint32_t(RValueKind::Int64);
    return v;
}
RValue Bool(bool b) {
    RValue v = Real(b ? 1 : 0);
    v.kind = uint32_t(RValueKind::Bool);
    return v;
}
RValue Pointer(void* p) {
    RValue v;
    v.ptr = p;
    v.flags = 0;
    v.kind = uint32_t(RValueKind::Pointer);
    return v;
}

// What the heap holds, where the sanitizer's allocator can say.
size_t HeapBytes() {
#ifdef BUILTIN_CALLS_HEAP_KNOWN
    return __sanitizer_get_current_allocated_bytes();
#else
    return 0;
#endif
}

// Processor time of the calling thread.
double ThreadCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// Runs one call, budget checked; an error it raises is the game's.
template <class F> void Budgeted(const char* what, F&& call) {
    const size_t before = HeapBytes();
    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = ThreadCpuSeconds();
    try {
        call();
    } catch (const KXQVLException& error) {
        fuzzheap::DropError(const_cast<KXQVLException&>(error));
        JS_ResetExceptionState();
    }
    // The call's own processor time is judged, so that a loaded machine
    // does not make a finding; a call that waits instead of working is
    // caught by the wall clock at ten times the budget.
    const double cpuSeconds = ThreadCpuSeconds() - cpuStart;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const size_t after = HeapBytes();
    if (builtincalls::IsSizedByTheGame(what)) return;
    if (cpuSeconds > kCallSeconds || seconds > 10 * kCallSeconds) {
        std::fprintf(stderr, "%s took %.3f s of processor time (%.3f s in all), over its budget\n", what,
                     cpuSeconds, seconds);
        std::abort();
    }
    if (after > before + kCallBytes) {
        std::fprintf(stderr, "%s kept %zu bytes more, over its budget\n", what, after - before);
        std::abort();
    }
}

RValue CallBuiltin(int index, int argc, RValue* args) {
    BuiltinFunction* entry = Builtin_Get(index);
    RValue result;
    RValue_MakeUndefined(&result);
    Budgeted(entry->name, [&] {
        BuiltinFunction* saved = Builtin_Current;
        Builtin_Current = entry;
        try {
            entry->function(&result, TheGame().self, TheGame().self, argc, args);
        } catch (...) {
            Builtin_Current = saved;
            throw;
        }
        Builtin_Current = saved;
    });
    return result;
}

RValue CallNamed(const char* name, std::vector<RValue> args) {
    int number = -1;
    if (!Code_Function_Find(name, &number) || !Builtin_Get(number)) return Real(-1);
    RValue result = CallBuiltin(number, int(args.size()), args.data());
    for (RValue& a : args)
        a.Free();
    return result;
}

// The result of the named method of the constructor of the prototype.
RValue CallStandard(KXObjectBase* prototype, const char* name, std::vector<RValue> args) {
    RValue result;
    RValue_MakeUndefined(&result);
    RValue ctor;
    RValue_MakeUndefined(&ctor);
    if (prototype) JS_GetProperty(prototype, &ctor, "constructor");
    if (ctor.Kind() == RValueKind::Object && ctor.obj) {
        RValue method;
        RValue_MakeUndefined(&method);
        JS_GetProperty(ctor.obj, &method, name);
        if (JS_IsCallable(&method))
            Budgeted(name, [&] { JS_CallFunction(ctor.obj, ctor.obj, &result, method.obj, int(args.size()), args.data()); });
    }
    for (RValue& a : args)
        a.Free();
    return result;
}

// The object a method runs on: objects as they are, numbers, strings and
// booleans boxed as a script's method call boxes them, anything else the
// holder itself.
KXObjectBase* MethodSelf(const Method& m, RValue* value, RValue* boxed) {
    if (value->Kind() == RValueKind::Object && value->obj) return value->obj;
    try {
        switch (value->Kind()) {
        case RValueKind::String: JS_StringConstructor(boxed, nullptr, nullptr, 1, value); break;
        case RValueKind::Real:
        case RValueKind::Int32:
        case RValueKind::Int64: JS_NumberConstructor(boxed, nullptr, nullptr, 1, value); break;
        case RValueKind::Bool: JS_BooleanConstructor(boxed, nullptr, nullptr, 1, value); break;
        default: break;
        }
    } catch (const KXQVLException& error) {
        fuzzheap::DropError(const_cast<KXQVLException&>(error));
        JS_ResetExceptionState();
    }
    if (boxed->Kind() == RValueKind::Object && boxed->obj) return boxed->obj;
    return m.holder;
}

RValue CallMethod(const Method& m, RValue* self, int argc, RValue* args) {
    RValue result;
    RValue_MakeUndefined(&result);
    RValue method;
    RValue_MakeUndefined(&method);
    JS_GetProperty(m.holder, &method, m.name.c_str());
    if (!JS_IsCallable(&method)) return result;
    RValue boxed;
    RValue_MakeUndefined(&boxed);
    KXObjectBase* on = MethodSelf(m, self, &boxed);
    Budgeted(m.name.c_str(), [&] { JS_CallFunction(on, on, &result, method.obj, argc, args); });
    boxed.Free();
    return result;
}

// The standard objects whose own callable members are called: each
// prototype and its constructor, and Math and JSON.
void BuiltinCalls_FindMethods(Game& game) {
    std::vector<KXObjectBase*> holders;
    for (KXObjectBase* proto : {JS_ObjectPrototype, JS_FunctionPrototype, JS_ArrayPrototype, JS_StringPrototype,
                                JS_NumberPrototype, JS_BooleanPrototype, JS_DatePrototype, JS_RegExpPrototype,
                                JS_ErrorPrototype, JS_EvalErrorPrototype, JS_RangeErrorPrototype,
                                JS_ReferenceErrorPrototype, JS_SyntaxErrorPrototype, JS_TypeErrorPrototype,
                                JS_URIErrorPrototype}) {
        if (!proto) continue;
        holders.push_back(proto);
        RValue ctor;
        JS_GetProperty(proto, &ctor, "constructor");
        if (ctor.Kind() == RValueKind::Object && ctor.obj) holders.push_back(ctor.obj);
    }
    if (KXObjectBase* global = JS_GlobalScopeObject())
        for (const char* name : {"Math", "JSON"}) {
            RValue v;
            JS_GetProperty(global, &v, name);
            if (v.Kind() == RValueKind::Object && v.obj) holders.push_back(v.obj);
        }
    game.holders = holders.size();
    if (!JS_ObjectPrototype) return;
    RValue objectCtor;
    JS_GetProperty(JS_ObjectPrototype, &objectCtor, "constructor");
    if (objectCtor.Kind() != RValueKind::Object) return;
    for (KXObjectBase* holder : holders) {
        RValue getNames;
        JS_GetProperty(objectCtor.obj, &getNames, "getOwnPropertyNames");
        RValue arg;
        arg.obj = holder;
        arg.flags = 0;
        arg.kind = uint32_t(RValueKind::Object);
        RValue list;
        RValue_MakeUndefined(&list);
        JS_CallFunction(objectCtor.obj, objectCtor.obj, &list, getNames.obj, 1, &arg);
        if (list.Kind() != RValueKind::Object || !list.obj) continue;
        // The names joined by the array's own join, one a line.
        RValue join;
        JS_GetProperty(JS_ArrayPrototype, &join, "join");
        RValue separator = Text("\n");
        RValue joined;
        RValue_MakeUndefined(&joined);
        JS_CallFunction(list.obj, list.obj, &joined, join.obj, 1, &separator);
        separator.Free();
        const std::string text = joined.Kind() == RValueKind::String ? RValue_GetCString(&joined) : "";
        joined.Free();
        size_t from = 0;
        while (from < text.size()) {
            size_t to = text.find('\n', from);
            if (to == std::string::npos) to = text.size();
            const std::string name = text.substr(from, to - from);
            from = to + 1;
            RValue member;
            JS_GetProperty(holder, &member, name.c_str());
            if (JS_IsCallable(&member) && name != "constructor") game.methods.push_back({holder, name});
        }
        list.Free();
    }
}

void BuiltinCalls_SetUp() {
    Game& game = TheGame();
    g_LogConsole = &g_builtinCallsQuiet;
    g_DebugConsole = &g_builtinCallsQuiet;
    g_StartupConsole = &g_builtinCallsQuiet;
    // The save area and temporary folder are the target's own.
    const std::filesystem::path base =
        std::filesystem::exists("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path();
    const std::filesystem::path dir = base / ("builtin_calls_fuzz." + std::to_string(getpid()));
    std::filesystem::create_directories(dir / "save");
    setenv("XDG_DATA_HOME", (dir / "save").c_str(), 1);
    setenv("TMPDIR", dir.c_str(), 1);
    setenv("RUNNER_FAKE_CLOCK", "1", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    // The offline device mixes each frame's sound as the frame ends.
    setenv("RUNNER_AUDIO_WAV", (dir / "mix.wav").c_str(), 1);
    game.window = std::make_unique<platform::WindowScripted>();
    platform::WindowSystem_Set(game.window.get());
    RunnerAreaOptions areas;
    areas.gpuDevice = []() -> std::unique_ptr<gpu::Device> { return std::make_unique<gpu::NullDevice>(); };
    Runner_InstallAreas(areas);
    Error_SetExitHook(BuiltinCalls_NoExit);
    // The game (manifests/builtin_calls.json), beside this source.
    const std::filesystem::path file =
        std::filesystem::path(__FILE__).parent_path() / "games" / "builtin_calls.win";
    Shell_ResetOptions();
    Runner_ParseCommandLine(("fuzz -game " + file.string()).c_str());
    Runner_Init();
    Runner_Start();
    GC_SetThreadEnabled(false);
    g_LogConsole = &g_builtinCallsQuiet;
    g_DebugConsole = &g_builtinCallsQuiet;
    for (int i = 0; i < Builtin_Count(); ++i) {
        BuiltinFunction* entry = Builtin_Get(i);
        if (entry->function && !builtincalls::IsLeftOut(entry->name)) game.builtins.push_back(i);
    }
    BuiltinCalls_FindMethods(game);
    if (RoomModel* room = Room_Current(); room && room->activeFirst) game.self = room->activeFirst;
    if (!game.self) {
        RValue made = CallNamed("instance_create_depth", {Real(16), Real(16), Real(0), Real(0)});
        game.self = Instance_FindById(int(made.real));
    }
    if (!game.self || game.builtins.empty()) {
        std::fprintf(stderr, "builtin_calls_fuzz: the game did not start\n");
        std::abort();
    }
    std::fprintf(stderr, "builtin_calls_fuzz: %zu built-ins, %zu methods (of %zu objects), %zu left out\n", game.builtins.size(),
                 game.methods.size(), game.holders, size_t(Builtin_Count()) - game.builtins.size());
}

// A value of every kind the runtime has, the resources' ids included
// (live, destroyed and never made).
void BuiltinCalls_FillPool(std::vector<RValue>& pool) {
    const double inf = std::numeric_limits<double>::infinity();
    for (double x : {0.0, -0.0, std::nan(""), inf, -inf, 1e308, 5e-324, -1.0, 0.5, 2.5, -1e9, 4294967296.0,
                     9007199254740993.0, 3.0, 100000.0})
        pool.push_back(Real(x));
    for (int32_t x : {0, 1, -1, std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::min()})
        pool.push_back(Int32(x));
    for (int64_t x : {int64_t(0), std::numeric_limits<int64_t>::max(), std::numeric_limits<int64_t>::min(),
                      int64_t(1) << 53})
        pool.push_back(Int64(x));
    pool.push_back(Bool(true));
    pool.push_back(Bool(false));
    for (const char* s : {"", "a", "12.5", "hello world", "\xff\xfe\xc3", "%s%n", "{\"a\":[1,{\"b\":\"x\"}]}",
                          "^(a+)+$", "-1", "1e400"})
        pool.push_back(Text(s));
    pool.push_back(Text(std::string(3000, 'a').c_str()));
    // Texts holding a zero byte, as the game's own calls make them.
    pool.push_back(CallNamed("base64_decode", {Text("AGEAYgA=")}));
    pool.push_back(CallNamed("string_set_byte_at", {Text("abc"), Real(2), Real(0)}));
    pool.push_back(CallNamed("json_parse", {Text("\"a\\u0000b\"")}));
    pool.push_back(CallStandard(JS_StringPrototype, "fromCharCode", {Real(97), Real(0), Real(98)}));
    pool.push_back(CallStandard(JS_StringPrototype, "fromCharCode", {Real(0)}));
    RValue undefined;
    RValue_MakeUndefined(&undefined);
    pool.push_back(undefined);
    RValue unset;
    RValue_InitUnset(&unset);
    pool.push_back(unset);
    RValue null = undefined;
    null.kind = uint32_t(RValueKind::Null);
    pool.push_back(null);
    pool.push_back(Pointer(nullptr));
    pool.push_back(Pointer(reinterpret_cast<void*>(uintptr_t(1))));
    // Arrays, structs and objects the game's own calls make.
    pool.push_back(CallNamed("array_create", {Real(0)}));
    pool.push_back(CallNamed("array_create", {Real(3), Text("x")}));
    RValue nested = CallNamed("array_create", {Real(2), Real(7)});
    pool.push_back(nested);
    pool.push_back(CallNamed("json_parse", {Text("{\"n\":1,\"s\":\"t\",\"a\":[1,\"b\",[]],\"o\":{\"z\":null},"
                                                 "\"f\":true}")}));
    pool.push_back(CallNamed("json_parse", {Text("[0,\"\",{},[[]]]")}));
    pool.push_back(CallNamed("json_decode", {Text("{\"k\":[1,2],\"m\":{\"x\":\"y\"}}")}));
    pool.push_back(CallNamed("variable_instance_get_names", {Real(TheGame().self->id)}));
    pool.push_back(CallNamed("method", {undefined, Real(0)}));
    pool.push_back(CallNamed("int64", {Real(42)}));
    pool.push_back(CallNamed("ptr", {Real(0)}));
    // Resources, live and destroyed.
    struct Kind {
        const char* create;
        std::vector<double> args;
        const char* destroy;
    };
    static const Kind kKinds[] = {
        {"ds_list_create", {}, "ds_list_destroy"},     {"ds_map_create", {}, "ds_map_destroy"},
        {"ds_grid_create", {3, 3}, "ds_grid_destroy"}, {"ds_stack_create", {}, "ds_stack_destroy"},
        {"ds_queue_create", {}, "ds_queue_destroy"},   {"ds_priority_create", {}, "ds_priority_destroy"},
        {"buffer_create", {16, 1, 1}, "buffer_delete"}, {"surface_create", {8, 8}, "surface_free"},
        {"layer_create", {0}, "layer_destroy"},        {"sequence_create", {}, "sequence_destroy"},
        {"sprite_duplicate", {0}, "sprite_delete"},    {"path_add", {}, "path_delete"},
        {"part_system_create", {}, "part_system_destroy"},
        {"audio_emitter_create", {}, "audio_emitter_free"},
        {"vertex_create_buffer", {}, "vertex_delete_buffer"},
        {"instance_create_depth", {8, 8, 0, 0}, "instance_destroy"},
    };
    for (const Kind& k : kKinds) {
        std::vector<RValue> args;
        for (double a : k.args)
            args.push_back(Real(a));
        pool.push_back(CallNamed(k.create, args));
        args.clear();
        for (double a : k.args)
            args.push_back(Real(a));
        RValue gone = CallNamed(k.create, args);
        RValue copy;
        copy.CopyFrom(&gone);
        CallNamed(k.destroy, {copy}).Free();
        pool.push_back(gone);
    }
    for (double never : {99999.0, 100000.0, 1e6})
        pool.push_back(Real(never));
    pool.push_back(Real(TheGame().self->id));
}

} // namespace builtin_calls_fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace builtin_calls_fuzz;
    static const bool ready = (BuiltinCalls_SetUp(), true);
    (void)ready;
    Game& game = TheGame();
    // The frames of an earlier input may have destroyed the instance the
    // calls ran on, or changed the room: one of the room's is taken.
    game.self = nullptr;
    if (RoomModel* room = Room_Current(); room && room->activeFirst) game.self = room->activeFirst;
    if (!game.self) {
        RValue made = CallNamed("instance_create_depth", {Real(16), Real(16), Real(0), Real(0)});
        game.self = Instance_FindById(int(made.real));
    }
    if (!game.self) return 0;
    // The pool is no root of the collector: nothing is collected while a
    // program runs, and all it made is freed at its end.
    const bool collecting = GC_IsEnabled();
    GC_SetEnabled(false);
    std::vector<RValue> pool;
    BuiltinCalls_FillPool(pool);
    // An array that holds itself.
    {
        RValue self = CallNamed("array_create", {Real(1)});
        RValue copy;
        copy.CopyFrom(&self);
        RValue selfCopy;
        selfCopy.CopyFrom(&self);
        CallNamed("array_push", {copy, selfCopy}).Free();
        pool.push_back(self);
    }
    size_t at = 0;
    for (int n = 0; n < kCallsPerInput && at + 4 <= size; ++n) {
        const bool method = data[at] & 1;
        const unsigned which = data[at + 1] | unsigned(data[at + 2]) << 8;
        int argc = data[at + 3] % 5;
        at += 4;
        RValue args[4];
        RValue result;
        if (!method) {
            const int index = game.builtins[which % game.builtins.size()];
            BuiltinArgumentRange range{};
            Builtin_AcceptedArguments(index, &range);
            if (argc < range.minimum) argc = range.minimum;
            if (range.maximum >= 0 && argc > range.maximum) argc = range.maximum;
            if (argc > 4) argc = 4; // more than four are required by none of the useful calls
            if (!range.Accepts(argc)) continue;
            for (int i = 0; i < argc; ++i)
                args[i].CopyFrom(&pool[(at < size ? data[at++] : 0) % pool.size()]);
            result = CallBuiltin(index, argc, args);
        } else {
            if (game.methods.empty()) continue;
            const Method& m = game.methods[which % game.methods.size()];
            RValue self;
            self.CopyFrom(&pool[(at < size ? data[at++] : 0) % pool.size()]);
            for (int i = 0; i < argc; ++i)
                args[i].CopyFrom(&pool[(at < size ? data[at++] : 0) % pool.size()]);
            result = CallMethod(m, &self, argc, args);
            self.Free();
        }
        for (int i = 0; i < argc; ++i)
            args[i].Free();
        if (pool.size() < kPoolLimit)
            pool.push_back(result);
        else
            result.Free();
    }
    // What the calls kept is stepped, drawn and mixed; an error a frame
    // raises is the game's.
    for (int frame = 0; frame < kFramesPerInput; ++frame)
        Budgeted("a frame", [] { Run_Frame(); });
    for (RValue& v : pool)
        v.Free();
    GC_SetEnabled(collecting);
    fuzzheap::CollectAll();
    return 0;
}
