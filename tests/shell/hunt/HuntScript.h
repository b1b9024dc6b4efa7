#pragma once
// A small script language for the hunt's games, compiled to the assembly
// text of the databuild tool, so the fixtures and recipes read as code:
//
//   global.s = sprite_duplicate(spr_a);        globals, calls, asset names
//   with (global.victim) sprite_index = global.s;
//   if (global.n == 0) { show_debug_message("none"); } else exit;
//   try { instance_destroy(argument0); } catch { hunt_report(global.caught); }
//   global.victim.path_speed = 2;              members of instances and structs
//
// Statements: assignment (to global.x, self.x, a built-in variable, an
// element "view_camera[0]" of a built-in array, or a member of any value),
// a call, if/else, while, with, try/catch (the error in global.caught),
// "return expr", "exit". Expressions: numbers, "texts", calls of built-ins
// and scripts, argument0 to argument15, global.x, self.x, built-in
// variables, asset names and constants the program declares, members,
// unary minus and "!", * / + - and the comparisons (no precedence beyond
// that; && and || evaluate both sides). A name the program does not know
// is an error naming it, as is any other fault of the text.

#include <map>
#include <set>
#include <stdexcept>
#include <string>

namespace hunt {

struct ScriptError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct ScriptNames {
    // Names read as numbers: asset indexes and constants.
    std::map<std::string, double> numbers;
    // Built-in variables of the instance or the game.
    std::set<std::string> builtins;
};

// The assembly text of the statements; `where` names the text in errors.
std::string CompileScript(const std::string& source, const ScriptNames& names, const std::string& where);
// The assembly text that pushes the value of one expression.
std::string CompileValue(const std::string& source, const ScriptNames& names, const std::string& where);

} // namespace hunt
