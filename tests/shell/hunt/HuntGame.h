#pragma once
// The hunt's game: one data file holding every callback's victim object
// and recipe, every destructive row's call and every kind's fixture, built
// once by the databuild tool; each run of the shipped runner plays the
// pairs its environment names (HUNT_PAIRS), one after the other, with a
// persistent driver object that makes the victim, arms the callback, lets
// the runner go on for two frames after it ran and then frees what the pair
// made. Runs are cheap; the data file is not rebuilt between them.

#include "shell/hunt/HuntTables.h"

#include "support/AssemblyGame.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

namespace hunt {

// One cell of the cross product: a callback, a destructive row (an index of
// Rows()) and the aim, one of the row kind's aims.
struct Pair {
    int callback = 0;
    int row = 0;
    std::string aim;
};

// A destructive row of either table, in one list: the built-in rows with a
// kind first, then the variable rows.
struct Row {
    std::string name;
    const Kind* kind;
    std::string call;
    // It ends the game, or changes the data file's rooms for good: the
    // last pair of its run.
    bool endsGame;
};
const std::vector<Row>& Rows();

// Every pair of the cross product, in callback, row, aim order.
std::vector<Pair> AllPairs();
// `count` pairs drawn from `all` with the seed, without repeats, in the
// order of `all`.
std::vector<Pair> SamplePairs(const std::vector<Pair>& all, size_t count, uint64_t seed);
std::string Describe(const Pair& pair);

// Writes the manifest and its assembly files into dir and builds dir/data.win.
// Throws std::runtime_error when the tables' code does not compile.
void BuildHuntGame(const std::filesystem::path& dir);

// What a run of some pairs came to.
struct Outcome {
    // Pairs finished in order (their callback raised, the call made), and
    // those whose callback never came.
    std::vector<int> finished, notRaised;
    // Set when the run ended before its last pair: the pair it was in, and
    // why ("signal 11", "exit status 1", "sanitizer report", "stalled").
    int stoppedAt = -1;
    std::string stop;
    // The run ended by a reported error of the game (a clean end), and its
    // message.
    bool reportedError = false;
    std::string error;
    std::string output;
    double cpuSeconds = 0;
    // The run's pairs as its environment named them (HUNT_PAIRS).
    std::string pairsText;
};

// Plays the pairs text (as Outcome::pairsText) in one run: a failure
// found in a run of many pairs, played again.
Outcome RunText(const std::filesystem::path& dir, const std::string& text);

// Runs the pairs on the data file in dir (the shipped runner, sanitizer
// build), a run of its own for the pairs after one that ended the game.
// Each pair's fate is in the outcomes, one per run.
std::vector<Outcome> RunPairs(const std::filesystem::path& dir, const std::vector<Pair>& pairs,
                              size_t pairsPerRun = 200);

// A small game in the hunt's script language, for the regression tests of
// what the hunt found: its objects in order (the first one's instance is
// the room's only one), each event's code; sprites spr_a, spr_b and
// spr_anim, rooms rm_a (the first) and rm_b; scripts by name. Built in
// dir and run by the shipped runner for at most `frames` steps. `chunks`
// adds manifest chunks (a SEQN of sequences), `firstRoomLayers` the JSON
// list of rm_a's layers.
struct SmallObject {
    std::string name;
    std::string parent = "";
    std::string sprite = "";
    bool persistent = false;
    std::vector<std::tuple<int, int, std::string>> events = {};
};
struct SmallScript {
    std::string name;
    std::string code;
};
assemblygame::Run RunSmallGame(const std::filesystem::path& dir, const std::vector<SmallObject>& objects,
                               const std::vector<SmallScript>& scripts = {}, int frames = 10,
                               const std::vector<std::string>& environment = {}, const std::string& chunks = "",
                               const std::string& firstRoomLayers = "");

} // namespace hunt
