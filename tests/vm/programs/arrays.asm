; Nested array writes through array references and static bookkeeping.
;> grid[2][5] = 7;
    push.i.e 7
    conv.i.v
    push.v self.grid
    push.i.e 2
    chkindex
    pushac
    push.i.e 5
    chkindex
    dup.i 0
    popz.i
    popaf
;> static count = 0;
    isstaticok
    bt ready
    push.i.e 0
    conv.i.v
    pop.v.v static.count
    setstatic
ready:
    savearef
    restorearef
;> return grid[2];
    push.v self.grid
    push.i.e 2
    pushaf
    ret.v
