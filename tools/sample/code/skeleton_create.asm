; Twin of SkeletonCreate. The skeleton is made: it prints its animation and
; frame count and starts hidden.
.locals 2
;> var animation = skeleton_animation_get();
    call.i skeleton_animation_get 0
    pop.v.v local.animation
;> var frames = skeleton_animation_get_frames("sway");
    push.s "sway"
    conv.s.v
    call.i skeleton_animation_get_frames 1
    pop.v.v local.frames
;> if (!is_string(animation)) animation = "";
    push.v local.animation
    call.i is_string 1
    conv.v.b
    bt named
    push.s ""
    conv.s.v
    pop.v.v local.animation
named:
;> if (!is_real(frames)) frames = -1;
    push.v local.frames
    call.i is_real 1
    conv.v.b
    bt counted
    push.i.e -1
    conv.i.v
    pop.v.v local.frames
counted:
;> show_debug_message("Sample: skeleton: " + animation + " " + string(frames));
    push.s "Sample: skeleton: "
    conv.s.v
    push.v local.animation
    add.v.v
    push.s " "
    conv.s.v
    add.v.v
    push.v local.frames
    call.i string 1
    add.v.v
    call.i show_debug_message 1
    popz.v
;> visible = false;
    push.b false
    conv.b.v
    pop.v.v builtin.visible
    exit.i
