; Functions made inside functions that have returned read the arguments of
; the calls that made them in later frames, each after a full collection:
; scr_make(n) gives a function over scr_read, which answers n (one scope
; out); scr_outer(a) gives one over scr_mid(m), which gives one over
; scr_leaf, which shows the locals m and a of those calls (one and two
; scopes out) while nothing else holds the functions between.
.locals 1
    push.i 100000
    conv.i.v
    call.i @@script_ref@@ 1
    pop.v.v local.make
    push.i.e 7
    conv.i.v
    push.i.e -1
    conv.i.v
    push.v local.make
    call.v 1
    pop.v.v self.f
    push.i.e 9
    conv.i.v
    push.i.e -1
    conv.i.v
    push.v local.make
    call.v 1
    pop.v.v self.g
    push.i 100002
    conv.i.v
    call.i @@script_ref@@ 1
    pop.v.v local.make
    push.s "outer"
    conv.s.v
    push.i.e -1
    conv.i.v
    push.v local.make
    call.v 1
    pop.v.v local.make
    push.s "mid"
    conv.s.v
    push.i.e -1
    conv.i.v
    push.v local.make
    call.v 1
    pop.v.v self.h
    push.i.e 0
    conv.i.v
    pop.v.v local.make
    call.i gc_collect 0
    popz.v
    exit.i
;; script scr_make
.arguments 0x2001
    push.i 100001
    conv.i.v
    call.i @@script_ref@@ 1
    ret.v
;; script scr_read
    push.v args.argument256
    ret.v
;; script scr_outer
.locals 3
    push.v args.argument0
    pop.v.v slot.2
    push.i 100003
    conv.i.v
    call.i @@script_ref@@ 1
    ret.v
;; script scr_mid
.locals 3
    push.v args.argument0
    pop.v.v slot.1
    push.i 100004
    conv.i.v
    call.i @@script_ref@@ 1
    ret.v
;; script scr_leaf
    push.v chain.1
    call.i show_debug_message 1
    popz.v
    push.v chain.2
    call.i show_debug_message 1
    popz.v
    exit.i
;; step
    push.i.e -1
    conv.i.v
    push.v self.f
    call.v 0
    call.i show_debug_message 1
    popz.v
    push.i.e -1
    conv.i.v
    push.v self.g
    call.v 0
    call.i show_debug_message 1
    popz.v
    push.i.e -1
    conv.i.v
    push.v self.h
    call.v 0
    popz.v
    call.i gc_collect 0
    popz.v
    exit.i
