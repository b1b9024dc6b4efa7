; Nested element writes through pushac and popaf land in the element: an
; instance's, a global and a local array, one after setowner with the
; dup/popz pair, and three levels deep.
.locals 1
    push.i.e 0
    conv.i.v
    push.i.e 0
    pop.v.v self.g[]
    push.i.e 0
    conv.i.v
    push.i.e 0
    pop.v.v global.h[]
    push.i.e 0
    conv.i.v
    push.i.e 0
    pop.v.v local.l[]
;> g[2][5] = 7; h[2][5] = 8; l[2][5] = 9;
    push.i.e 7
    conv.i.v
    push.v self.g
    push.i.e 2
    chkindex
    pushac
    push.i.e 5
    chkindex
    popaf
    push.i.e 8
    conv.i.v
    push.v global.h
    push.i.e 2
    pushac
    push.i.e 5
    popaf
    push.i.e 9
    conv.i.v
    push.v local.l
    push.i.e 2
    pushac
    push.i.e 5
    popaf
;> k[0] = 0; k[1][2] = 10; after setowner
    push.i.e 77
    setowner
    push.i.e 0
    conv.i.v
    push.i.e 0
    pop.v.v self.k[]
    push.i.e 10
    conv.i.v
    push.v self.k
    push.i.e 1
    chkindex
    pushac
    push.i.e 2
    chkindex
    dup.i 0
    popz.i
    popaf
;> g[1][2][3] = 11;
    push.i.e 11
    conv.i.v
    push.v self.g
    push.i.e 1
    pushac
    push.i.e 2
    pushac
    push.i.e 3
    popaf
;> show(g[2][5], h[2][5], l[2][5], k[1][2], g[1][2][3]);
    push.i.e 2
    push.v self.g[]
    push.i.e 5
    pushaf
    call.i show_debug_message 1
    popz.v
    push.i.e 2
    push.v global.h[]
    push.i.e 5
    pushaf
    call.i show_debug_message 1
    popz.v
    push.i.e 2
    push.v local.l[]
    push.i.e 5
    pushaf
    call.i show_debug_message 1
    popz.v
    push.i.e 1
    push.v self.k[]
    push.i.e 2
    pushaf
    call.i show_debug_message 1
    popz.v
    push.i.e 1
    push.v self.g[]
    push.i.e 2
    pushaf
    push.i.e 3
    pushaf
    call.i show_debug_message 1
    popz.v
    exit.i
