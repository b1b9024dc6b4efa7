; Twin of ClockAlarm. The first clock's alarm sends the game to the evening;
; the second prints the ball and the water, asks whether to keep the score
; and shows the highscore table.
.locals 2
;> if (global.clocksWoken == 1) {
    push.v global.clocksWoken
    push.i.e 1
    conv.i.v
    set.v.v eq
    bf evening
;>     show_debug_message("Sample: alarm after " + string(global.steps) + " steps, off to the evening room");
    push.s "Sample: alarm after "
    conv.s.v
    push.v global.steps
    call.i string 1
    add.v.v
    push.s " steps, off to the evening room"
    conv.s.v
    add.v.v
    call.i show_debug_message 1
    popz.v
;>     room_goto(rm_evening); exit;
    push.i.e 1
    conv.i.v
    call.i room_goto 1
    popz.v
    exit.i
;> }
evening:
;> var ball = instance_find(obj_ball, 0);
    push.i.e 0
    conv.i.v
    push.i.e 3
    conv.i.v
    call.i instance_find 2
    pop.v.v local.ball
;> if (instance_exists(ball)) with (ball) show_debug_message("Sample: ball: start=" + string(round(ystart)) + " now=" + string(round(y)) + " contacts=" + string(global.ballContacts));
    push.v local.ball
    call.i instance_exists 1
    conv.v.b
    bf water
    push.v local.ball
    push.i.e -9
    pushenv printed
ball:
    push.s "Sample: ball: start="
    conv.s.v
    push.v builtin.ystart
    call.i round 1
    call.i string 1
    add.v.v
    push.s " now="
    conv.s.v
    add.v.v
    push.v builtin.y
    call.i round 1
    call.i string 1
    add.v.v
    push.s " contacts="
    conv.s.v
    add.v.v
    push.v global.ballContacts
    call.i string 1
    add.v.v
    call.i show_debug_message 1
    popz.v
    popenv ball
printed:
water:
;> if (global.clocksWoken == 2) show_debug_message("Sample: water: " + string(physics_particle_count()));
    push.v global.clocksWoken
    push.i.e 2
    conv.i.v
    set.v.v eq
    bf ends
    push.s "Sample: water: "
    conv.s.v
    call.i physics_particle_count 0
    call.i string 1
    add.v.v
    call.i show_debug_message 1
    popz.v
ends:
;> show_debug_message("Sample: alarm after " + string(global.steps) + " steps, the game ends");
    push.s "Sample: alarm after "
    conv.s.v
    push.v global.steps
    call.i string 1
    add.v.v
    push.s " steps, the game ends"
    conv.s.v
    add.v.v
    call.i show_debug_message 1
    popz.v
;> var answer = show_question("Keep your score?");    // headless: Yes at once
    push.s "Keep your score?"
    conv.s.v
    call.i show_question 1
    pop.v.v local.answer
;> if (!is_real(answer)) { game_end(); exit; }
    push.v local.answer
    call.i is_real 1
    conv.v.b
    bt answered
    push.i.e 0
    conv.i.v
    call.i game_end 1
    popz.v
    exit.i
answered:
;> show_debug_message("Sample: the question was answered " + string(answer));
    push.s "Sample: the question was answered "
    conv.s.v
    push.v local.answer
    call.i string 1
    add.v.v
    call.i show_debug_message 1
    popz.v
;> if (answer != 0) highscore_add("Sample", global.steps);
    push.v local.answer
    push.i.e 0
    conv.i.v
    set.v.v ne
    bf shown
    push.v global.steps
    push.s "Sample"
    conv.s.v
    call.i highscore_add 2
    popz.v
shown:
;> global.showScores = true;
    push.i.e 1
    conv.i.v
    pop.v.v global.showScores
    exit.i
