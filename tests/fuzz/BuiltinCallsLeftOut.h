// The built-ins that the call fuzzer and the table game never call, each
// with its reason: one list for both.
#pragma once

#include <cstring>

namespace builtincalls {

struct LeftOut {
    const char* name; // a whole name, or a prefix ending in '*'
    const char* why;
};

inline constexpr LeftOut kLeftOut[] = {
    {"game_end", "ends the game"},
    {"game_restart", "restarts the game"},
    {"game_load*", "replaces the running game"},
    {"game_change", "switches to another game"},
    {"room_restart", "restarts the room"},
    {"show_*", "blocks on a dialog"},
    {"get_string", "blocks on a dialog"},
    {"get_integer", "blocks on a dialog"},
    {"get_open_filename*", "blocks on a dialog"},
    {"get_save_filename*", "blocks on a dialog"},
    {"message_*", "blocks on a dialog"},
    {"url_open*", "reaches outside the game (a browser)"},
    {"execute_*", "reaches outside the game (another program)"},
    {"shell_*", "reaches outside the game (another program)"},
    {"clipboard_*", "reaches outside the game (the desktop's clipboard)"},
    {"external_*", "loads native code named by its arguments"},
    {"http_*", "talks to another machine"},
    {"network_*", "talks to another machine"},
    {"steam_*", "talks to another machine"},
    {"achievement_*", "talks to another machine"},
    {"cloud_*", "talks to another machine"},
    {"iap_*", "talks to another machine"},
    {"oauth_*", "talks to another machine"},
    {"debug_event", "stops at a debugger"},
    {"gc_enable", "the pool is no collector root while a program runs"},
    {"sleep", "blocks the game"},
    {"os_request_permission", "blocks on a dialog"},
};

// Left out of the table game only, which runs its calls as bytecode: these
// steer that code itself.
inline constexpr LeftOut kLeftOutOfTheGame[] = {
    {"@@try_hook@@", "sets where the calling code goes on an error"},
    {"@@try_unhook@@", "drops the calling code's own try block"},
    {"@@finish_catch@@", "ends the calling code's catch block"},
    {"@@finish_finally@@", "ends the calling code's finally block"},
};

// Left out of the stored-value rounds of the table game, which step the
// room between them: these leave the room or stop the code that runs them.
inline constexpr LeftOut kLeftOutOfTheRounds[] = {
    {"room_goto*", "leaves the room the rounds run in"},
    {"instance_deactivate_*", "deactivates the instance whose step runs the rounds"},
    {"buffer_create*", "a buffer of the size asked, kept to the game's end: every round would add its own"},
    {"buffer_resize", "a buffer of the size asked, kept to the game's end: every round would add its own"},
    {"buffer_load_ext", "a growing buffer made as long as the offset asked (up to 2 GiB), kept to the game's end"},
    {"string_repeat", "a text of the length asked, up to 2 GiB (a count past the int range wraps into it): the "
                      "game's own request, past the rounds' memory bound"},
};

// Called, but over no budget: each makes a block of the size its argument
// asks (up to 2 GiB, every byte 0, as the buffer built-ins state), so its
// time and memory are the game's own request.
inline constexpr LeftOut kSizedByTheGame[] = {
    {"buffer_create", "a buffer of the size asked"},
    {"buffer_resize", "a buffer of the size asked"},
};

inline bool Matches(const LeftOut& out, const char* name) {
    const size_t n = std::strlen(out.name);
    return out.name[n - 1] == '*' ? std::strncmp(name, out.name, n - 1) == 0
                                  : std::strcmp(name, out.name) == 0;
}

inline bool IsLeftOut(const char* name) {
    for (const LeftOut& out : kLeftOut)
        if (Matches(out, name)) return true;
    return false;
}

inline bool IsSizedByTheGame(const char* name) {
    for (const LeftOut& out : kSizedByTheGame)
        if (Matches(out, name)) return true;
    return false;
}

} // namespace builtincalls
