; A try block with only a finally target resumes at the finally code, the
; thrown value on top.
    push.i.e 56
    conv.i.v
    push.i.e -1
    conv.i.v
    call.i @@try_hook@@ 2
    popz.v
    push.s "thrown"
    conv.s.v
    call.i @@throw@@ 1
    popz.v
    b done
; byte 56
finally:
    call.i show_debug_message 1
    popz.v
    push.s "finally"
    conv.s.v
    call.i show_debug_message 1
    popz.v
done:
    exit.i
