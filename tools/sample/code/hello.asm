; Twin of Hello. The script hello: asks for the call stack, counts its calls
; in the global score and answers the count.
.locals 1
;> function hello() {
;>     var i = debug_get_callstack();
    call.i debug_get_callstack 0
    pop.v.v local.i
;>     global.score += 1;
    push.v global.score
    push.i.e 1
    add.i.v
    pop.v.v global.score
;>     return global.score;
    push.v global.score
    ret.v
;> }
