; Twin of InitGlobals. The global script: the score starts at 0, then at
; what hello answers. The bytecode events keep their state in globals set
; here (the compiled events keep theirs in the module).
;> global.score = 0;
    push.i.e 0
    conv.i.v
    pop.v.v global.score
;> global.score = hello();
    call.i hello 0
    pop.v.v global.score
;> global.steps = 0; global.clocksWoken = 0; global.ballContacts = 0;
    push.i.e 0
    conv.i.v
    pop.v.v global.steps
    push.i.e 0
    conv.i.v
    pop.v.v global.clocksWoken
    push.i.e 0
    conv.i.v
    pop.v.v global.ballContacts
;> global.chimeVoice = -1; global.chimeAsked = false; global.blipAsked = false;
    push.i.e -1
    conv.i.v
    pop.v.v global.chimeVoice
    push.i.e 0
    conv.i.v
    pop.v.v global.chimeAsked
    push.i.e 0
    conv.i.v
    pop.v.v global.blipAsked
;> global.waveTime = -1; global.overlayOn = false;
    push.i.e -1
    conv.i.v
    pop.v.v global.waveTime
    push.i.e 0
    conv.i.v
    pop.v.v global.overlayOn
;> global.showScores = false; global.stepsShowingScores = 0;
    push.i.e 0
    conv.i.v
    pop.v.v global.showScores
    push.i.e 0
    conv.i.v
    pop.v.v global.stepsShowingScores
;> global.minimap = -1; global.playerX = 0; global.playerY = 0;
    push.i.e -1
    conv.i.v
    pop.v.v global.minimap
    push.i.e 0
    conv.i.v
    pop.v.v global.playerX
    push.i.e 0
    conv.i.v
    pop.v.v global.playerY
;> global.webSocketClient = -1; global.hudFileFont = -2; global.skeletonSteps = 0;
    push.i.e -1
    conv.i.v
    pop.v.v global.webSocketClient
    push.i.e -2
    conv.i.v
    pop.v.v global.hudFileFont
    push.i.e 0
    conv.i.v
    pop.v.v global.skeletonSteps
;> global.trailX = array_create(24, 0); global.trailY = array_create(24, 0);
    push.i.e 0
    conv.i.v
    push.i.e 24
    conv.i.v
    call.i array_create 2
    pop.v.v global.trailX
    push.i.e 0
    conv.i.v
    push.i.e 24
    conv.i.v
    call.i array_create 2
    pop.v.v global.trailY
;> global.trailCount = 0; global.trailFormat = -1; global.trailBuffer = -1;
    push.i.e 0
    conv.i.v
    pop.v.v global.trailCount
    push.i.e -1
    conv.i.v
    pop.v.v global.trailFormat
    push.i.e -1
    conv.i.v
    pop.v.v global.trailBuffer
    exit.i
