; Each step the clock adds 0 + 1 + 2 to the score, then greets the player.
.locals 1
;> for (var i = 0; i < 3; i++) global.score += i;
    push.i.e 0
    conv.i.v
    pop.v.v local.i
loop:
    push.v local.i
    push.i.e 3
    conv.i.v
    set.v.v lt
    bf done
    push.v global.score
    push.v local.i
    add.v.v
    pop.v.v global.score
    push.v local.i
    push.i.e 1
    conv.i.v
    add.v.v
    pop.v.v local.i
    b loop
done:
;> with (1) greeting = "hi";
    push.i.e 1
    pushenv after
body:
    push.s "hi"
    conv.s.v
    pop.v.v self.greeting
    popenv body
after:
