; The script hello: counts its calls in the global score and answers the
; caller's greeting.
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
;>     greeting = "hello";
    push.s "hello"
    conv.s.v
    pop.v.v self.greeting
;>     return greeting;
    push.v self.greeting
    ret.v
;> }
