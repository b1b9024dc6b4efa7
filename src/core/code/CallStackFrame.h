#pragma once
// The call-stack list of compiled code: every compiled function keeps one
// frame among its locals and links it in on entry and out on exit by writing
// the list's head, a variable of the compiled module. The runtime reads the
// list only through the head's address (CoreBootstrap_CallStackHead).

struct CallStackFrame {
    CallStackFrame* previous; // the caller's frame, or none
    const char* functionName; // static text, e.g. "qvl_Script_authorized"
    int line;                 // line being executed; negative: none
};
