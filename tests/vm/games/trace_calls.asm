; A create event that calls a script: the trace names both, the
; disassembly lists the event before it runs.
    push.i.e 1
    conv.i.v
    call.i scr_two 1
    popz.v
    exit.i
;; script scr_two
.arguments 1
    push.v args.argument0
    call.i show_debug_message 1
    popz.v
    exit.i
