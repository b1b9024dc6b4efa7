; Twin of PlayerStep. Arrow keys (and pad 0's left stick) move the player
; 4 pixels a step; its place goes to the trail; Escape ends the game.
.locals 2
;> x += 4 * (keyboard_check(vk_right) - keyboard_check(vk_left));
    push.v builtin.x
    push.i.e 4
    conv.i.v
    push.i.e 39
    conv.i.v
    call.i keyboard_check 1
    push.i.e 37
    conv.i.v
    call.i keyboard_check 1
    sub.v.v
    mul.v.v
    add.v.v
    pop.v.v builtin.x
;> y += 4 * (keyboard_check(vk_down) - keyboard_check(vk_up));
    push.v builtin.y
    push.i.e 4
    conv.i.v
    push.i.e 40
    conv.i.v
    call.i keyboard_check 1
    push.i.e 38
    conv.i.v
    call.i keyboard_check 1
    sub.v.v
    mul.v.v
    add.v.v
    pop.v.v builtin.y
;> x += 4 * gamepad_axis_value(0, gp_axislh); y += 4 * gamepad_axis_value(0, gp_axislv);
    push.v builtin.x
    push.i.e 4
    conv.i.v
    push.i 32785
    conv.i.v
    push.i.e 0
    conv.i.v
    call.i gamepad_axis_value 2
    mul.v.v
    add.v.v
    pop.v.v builtin.x
    push.v builtin.y
    push.i.e 4
    conv.i.v
    push.i 32786
    conv.i.v
    push.i.e 0
    conv.i.v
    call.i gamepad_axis_value 2
    mul.v.v
    add.v.v
    pop.v.v builtin.y
;> global.playerX = x; global.playerY = y;
    push.v builtin.x
    pop.v.v global.playerX
    push.v builtin.y
    pop.v.v global.playerY
;> var n = global.trailCount;
    push.v global.trailCount
    pop.v.v local.n
;> if (n > 0 && global.trailX[n - 1] == x && global.trailY[n - 1] == y) skip the trail;
    push.v local.n
    push.i.e 0
    conv.i.v
    set.v.v gt
    bf add
    push.v local.n
    push.i.e 1
    conv.i.v
    sub.v.v
    conv.v.i
    push.v global.trailX[]
    push.v builtin.x
    set.v.v eq
    bf add
    push.v local.n
    push.i.e 1
    conv.i.v
    sub.v.v
    conv.v.i
    push.v global.trailY[]
    push.v builtin.y
    set.v.v eq
    bf add
    b escape
add:
;> if (n == 24) { for (var i = 1; i < 24; i++) { trailX[i - 1] = trailX[i]; trailY[i - 1] = trailY[i]; } n -= 1; }
    push.v local.n
    push.i.e 24
    conv.i.v
    set.v.v eq
    bf append
    push.i.e 1
    conv.i.v
    pop.v.v local.i
shift:
    push.v local.i
    push.i.e 24
    conv.i.v
    set.v.v lt
    bf shifted
    push.v local.i
    conv.v.i
    push.v global.trailX[]
    push.v local.i
    push.i.e 1
    conv.i.v
    sub.v.v
    conv.v.i
    pop.v.v global.trailX[]
    push.v local.i
    conv.v.i
    push.v global.trailY[]
    push.v local.i
    push.i.e 1
    conv.i.v
    sub.v.v
    conv.v.i
    pop.v.v global.trailY[]
    push.v local.i
    push.i.e 1
    conv.i.v
    add.v.v
    pop.v.v local.i
    b shift
shifted:
    push.v local.n
    push.i.e 1
    conv.i.v
    sub.v.v
    pop.v.v local.n
append:
;> global.trailX[n] = x; global.trailY[n] = y; global.trailCount = n + 1;
    push.v builtin.x
    push.v local.n
    conv.v.i
    pop.v.v global.trailX[]
    push.v builtin.y
    push.v local.n
    conv.v.i
    pop.v.v global.trailY[]
    push.v local.n
    push.i.e 1
    conv.i.v
    add.v.v
    pop.v.v global.trailCount
escape:
;> if (keyboard_check(vk_escape)) { show_debug_message("Sample: Escape pressed, the game ends"); game_end(); }
    push.i.e 27
    conv.i.v
    call.i keyboard_check 1
    conv.v.b
    bf done
    push.s "Sample: Escape pressed, the game ends"
    conv.s.v
    call.i show_debug_message 1
    popz.v
    push.i.e 0
    conv.i.v
    call.i game_end 1
    popz.v
done:
    exit.i
