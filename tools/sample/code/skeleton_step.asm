; Twin of SkeletonStep. The skeleton counts its steps and shows itself only
; from its step 30 to its step 100.
;> global.skeletonSteps += 1;
    push.v global.skeletonSteps
    push.i.e 1
    conv.i.v
    add.v.v
    pop.v.v global.skeletonSteps
;> if (global.skeletonSteps == 30) visible = true;
    push.v global.skeletonSteps
    push.i.e 30
    conv.i.v
    set.v.v eq
    bf hidden
    push.b true
    conv.b.v
    pop.v.v builtin.visible
hidden:
;> if (global.skeletonSteps == 100) visible = false;
    push.v global.skeletonSteps
    push.i.e 100
    conv.i.v
    set.v.v eq
    bf done
    push.b false
    conv.b.v
    pop.v.v builtin.visible
done:
    exit.i
