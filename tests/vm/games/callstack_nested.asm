; Three scripts deep, the innermost asks for the call stack, whole and two
; entries deep; the middle one also reaches a script through
; script_execute, a run of the interpreter of its own behind that
; built-in's record. The source lines name each frame's line.
;> scr_outer();
    call.i scr_outer 0
    popz.v
;> exit;
    exit.i
;; script scr_outer
;> scr_middle();
    call.i scr_middle 0
    popz.v
;> exit;
    exit.i
;; script scr_middle
;> scr_inner();
    call.i scr_inner 0
    popz.v
;> script_execute(scr_executed);
    push.i 100003
    conv.i.v
    call.i script_execute 1
    popz.v
;> exit;
    exit.i
;; script scr_inner
;> show_debug_message(debug_get_callstack());
    call.i debug_get_callstack 0
    call.i show_debug_message 1
    popz.v
;> show_debug_message(debug_get_callstack(2));
    push.i.e 2
    conv.i.v
    call.i debug_get_callstack 1
    call.i show_debug_message 1
    popz.v
;> exit;
    exit.i
;; script scr_executed
;> show_debug_message(debug_get_callstack());
    call.i debug_get_callstack 0
    call.i show_debug_message 1
    popz.v
;> exit;
    exit.i
