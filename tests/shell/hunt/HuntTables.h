#pragma once
// The tables the hunt for destructive calls is generated from: what each
// registered built-in does to the things a game holds (kept beside the
// hunt, checked against the runner's registry), the kinds of things a
// destructive call can be aimed at, and the events and callbacks the runner
// raises while it holds a thing (checked against the runner's event
// constants). The hunt crosses every callback with every destructive row
// and every aim of its kind.
//
// Code in these tables is the hunt's small script language (HuntScript.h);
// the games' globals it may use are named in HuntGame.cpp.

#include <cstddef>
#include <span>
#include <string>
#include <vector>

namespace hunt {

// A kind of thing a destructive call frees, replaces or reassigns, and how
// a pair makes one the callback uses. `make` runs once the victim
// instance exists (global.victim) and sets global.t_<aim> for each aim;
// `premake` runs before the victim is made (global.victim_object may be
// replaced). `use` runs after the call with the target in argument0, as
// the code of the callback would go on using it; `free` releases what make
// made at the end of the pair (each statement may fail: the hunt runs it
// statement by statement, errors ignored).
struct Kind {
    const char* name;
    std::vector<const char*> aims;
    const char* premake;
    const char* make;
    const char* use;
    std::vector<const char*> free;
    // Made only in the room with a physics world: crossed only with the
    // callbacks raised there.
    bool physics = false;
    // Its pairs run on the offline audio device, which mixes every frame.
    bool audio = false;
};

// What a registered built-in does to things a game holds. A row names a
// built-in, or a family by a prefix ending in '*'. `kind` is empty for a
// built-in that frees, replaces and reassigns nothing a callback can be
// using; otherwise it names the Kind its call is aimed at, and `call` is the
// call the hunt makes, with T standing for the target. Several rows may name
// one built-in: each is a form the hunt calls. `why` says why the row is
// classified so.
struct BuiltinClass {
    const char* name;
    const char* kind;
    const char* call;
    const char* why;
};

// The rows of built-in variables whose writes replace or reassign what an
// instance holds (sprite_index, object_index, mask_index, ...), in the same
// form; their names are built-in variables, not functions.
struct VariableClass {
    const char* name;
    const char* kind;
    const char* call;
    const char* why;
};

// How a pair ends the run: most go on to the next pair; a call or callback
// that ends the game is the last pair of its run, and one raised only at a
// game's start is the only pair of its run.
enum class RunPlace { Any, Last, Alone };

// An event or callback the runner raises while it holds a thing.
// `constants` are the event constants (ev_*) whose event it raises; events
// the victim object answers are given as (type, subtype). The victim
// object is obj_cb_<index> (persistent when `persistent`, with sprite
// `sprite`). `prepare` makes the victim (default: an instance of
// global.victim_object at 64, 64 in global.victim), `trigger` makes the
// runner raise the callback (default: nothing, the step raises it);
// `provides` gives, for kinds of things the callback itself is using, code
// run when it is raised that points global.t_thing at it. `room` is the room
// the pair runs in. A callback that is no event of the victim object runs
// script cb_<index>, which `trigger` hands to the runner.
struct Provided {
    const char* kind;
    std::string code;
    // The thing is an asset of the data file that a destructive call may
    // free for good: the pair is the last of its run.
    bool last = false;
};
struct Callback {
    std::string name = {};
    std::vector<std::string> constants = {};
    std::vector<std::pair<int, int>> events = {};
    std::string prepare = {};
    std::string trigger = {};
    // Code the driver runs each frame after the trigger's until the callback
    // comes (a key's release, a load asked again until the group takes it).
    std::string later = {};
    std::vector<Provided> provides = {};
    // For kinds whose fixture must differ for this callback (a skeleton
    // victim keeps a skeleton sprite): code run instead of the kind's make.
    std::vector<Provided> makes = {};
    // Statements that undo the trigger at the end of the pair (each may fail).
    std::vector<std::string> finish = {};
    // rm_a, or rm_phys, the room with a physics world.
    const char* room = "rm_a";
    const char* sprite = "spr_a";
    bool persistent = false;
    RunPlace place = RunPlace::Any;
    // Frames the runner may take to raise it.
    int patience = 12;
    // Raised only as the game starts: the victim is an instance of the
    // first room's record (global.victim when the pair starts), and the
    // pair is the only one of its run.
    bool atStart = false;
    // The victim object has a physics body (a box of its sprite's size).
    bool physics = false;
    // The data file's sequence seq_hunt calls this callback's script: as a
    // moment ("moment") or as its event method ("event N", N from 0 create
    // to 7 broadcast message).
    std::string sequenceHook = {};
    // Raised by the mixer: its pairs run on the offline audio device.
    bool audio = false;
    // Raised as a room of its own (rm_cb_<index>) is entered: "instance"
    // (the creation code of the victim in its record), "precreate" (the
    // record's pre-create code) or "room" (the room's creation code).
    std::string roomCode = {};
    // A condition the callback must meet to count as raised (a networking
    // event of the data kind among the connect events).
    std::string when = {};
};

// An event constant no callback of the hunt raises, and why.
struct NotRaised {
    const char* constant;
    const char* why;
};

std::span<const Kind> Kinds();
std::span<const BuiltinClass> BuiltinClasses();
std::span<const VariableClass> VariableClasses();
// The callbacks, those of the event constants generated from the runner's
// constant table (the families of ev_user0 ..., ev_outside_view0 ...) and
// the rest listed.
const std::vector<Callback>& Callbacks();
std::span<const NotRaised> NotRaisedConstants();

const Kind* FindKind(const std::string& name);
// The first row that classifies the built-in, null when none.
const BuiltinClass* Classify(const std::string& builtin);

// Names a destructive-looking built-in has: each registered built-in with
// one of these words in its name needs a row of its own name (not a family
// row), destructive or not, so a new one is classified by hand.
std::span<const char* const> DestructiveWords();

} // namespace hunt
