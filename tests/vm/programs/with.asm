; With-blocks: over an object, a value on the stack, a struct, and one left
; early from a nested loop.
;> with (3) { with (other) if (hp <= 0) break; }
    push.i.e 3
    pushenv outer_end
outer:
    push.i.e -2
    pushenv inner_end
inner:
    push.v self.hp
    push.i.e 0
    conv.i.v
    set.v.v le
    bf next
    popenv early
    popenv early
    b finish
next:
    popenv inner
inner_end:
    popenv outer
outer_end:
;> with (target) hp = 1;
    push.v self.target
    push.i.e -9
    pushenv value_end
value:
    push.i.e 1
    conv.i.v
    pop.v.v self.hp
    popenv value
value_end:
;> with (struct) exit;
    push.v self.target
    pushenv object struct_end
struct:
    popenv struct
struct_end:
finish:
    exit.i
