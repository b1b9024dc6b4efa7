; s = {a: 1, p: <accessor whose setter prints its value>}; then by key:
; s[$ "p"] = 42 runs the setter, s[$ "b"] = 7 adds a member read back,
; delete s[$ "a"] prints the delete's result, and s[$ "a"] is read again.
.locals 1
    call.i @@Null@@ 0
    push.i 100000
    conv.i.v
    call.i @@script_ref@@ 1
    call.i @@NewProperty@@ 2
    push.s "p"
    conv.s.v
    push.i.e 1
    conv.i.v
    push.s "a"
    conv.s.v
    call.i @@NewObject@@ 4
    pop.v.v local.s
    push.i.e 42
    conv.i.v
    push.s "p"
    conv.s.v
    push.v local.s
    push.i.e -10
    pop.v.v stack.x
    push.i.e 7
    conv.i.v
    push.s "b"
    conv.s.v
    push.v local.s
    push.i.e -10
    pop.v.v stack.x
    push.s "b"
    conv.s.v
    push.v local.s
    push.i.e -10
    push.v stack.x
    call.i show_debug_message 1
    popz.v
    push.s "a"
    conv.s.v
    push.v local.s
    push.i.e -10
    pop.v.~ stack.x
    call.i show_debug_message 1
    popz.v
    push.s "a"
    conv.s.v
    push.v local.s
    push.i.e -10
    push.v stack.x
    popz.v
    push.s "a is gone"
    conv.s.v
    call.i show_debug_message 1
    popz.v
    exit.i
;; script scr_set
    push.v args.argument0
    call.i show_debug_message 1
    popz.v
    exit.i
