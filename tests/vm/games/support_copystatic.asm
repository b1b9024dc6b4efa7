; Constructors (";; script NAME!"): scr_parent's statics are set by a first
; call; then new scr_child() twice. The child copies the parent's statics
; into its own, then runs its own static block once: s.cv, s.pv, and the
; second struct's cv.
.locals 1
    call.i scr_parent 0
    popz.v
    push.i 100001
    conv.i.v
    call.i @@NewQVLObject@@ 1
    pop.v.v local.s
    push.s "cv"
    conv.s.v
    push.v local.s
    call.i variable_struct_get 2
    call.i show_debug_message 1
    popz.v
    push.s "pv"
    conv.s.v
    push.v local.s
    call.i variable_struct_get 2
    call.i show_debug_message 1
    popz.v
    push.i 100001
    conv.i.v
    call.i @@NewQVLObject@@ 1
    pop.v.v local.s
    push.s "cv"
    conv.s.v
    push.v local.s
    call.i variable_struct_get 2
    call.i show_debug_message 1
    popz.v
    exit.i
;; script scr_parent!
    isstaticok
    bt ready
    push.s "parent static"
    conv.s.v
    pop.v.v static.pv
    setstatic
ready:
    exit.i
;; script scr_child!
    push.i 100000
    conv.i.v
    call.i @@CopyStatic@@ 1
    popz.v
    isstaticok
    bt ready
    push.s "child static"
    conv.s.v
    pop.v.v static.cv
    push.s "child static init ran"
    conv.s.v
    call.i show_debug_message 1
    popz.v
    setstatic
ready:
    exit.i
