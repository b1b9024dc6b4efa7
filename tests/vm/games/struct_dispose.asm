; A struct with an unbound "dispose" method, held only by a weak reference. Each step
; asks for a collection and prints whether the struct still lives. When the
; header asks for dispose calls, the collection that finds the struct
; unreachable calls the method once, with the struct as self, and keeps the
; struct for that cycle; a later one frees it.
    push.s "bye"
    conv.s.v
    push.s "tag"
    conv.s.v
    push.d 100000
    conv.d.v
    push.v builtin.undefined
    call.i method 2
    push.s "dispose"
    conv.s.v
    call.i @@NewObject@@ 4
    call.i weak_ref_create 1
    pop.v.v global.w
    exit.i
;; script scr_dispose
    push.s "dispose called"
    conv.s.v
    call.i show_debug_message 1
    popz.v
    push.v self.tag
    call.i show_debug_message 1
    popz.v
    exit.i
;; step
    call.i gc_collect 0
    popz.v
    push.v global.w
    call.i weak_ref_alive 1
    call.i show_debug_message 1
    popz.v
    exit.i
