; A finally block inside an outer try block: the throw runs the finally
; code, whose end passes the pending exception on to the outer catch.
    push.i.e -1
    conv.i.v
    push.i.e 140
    conv.i.v
    call.i @@try_hook@@ 2
    popz.v
    push.i.e 84
    conv.i.v
    push.i.e -1
    conv.i.v
    call.i @@try_hook@@ 2
    popz.v
    push.s "inner value"
    conv.s.v
    call.i @@throw@@ 1
    popz.v
    b done
; byte 84
finally:
    popz.v
    call.i @@try_unhook@@ 0
    popz.v
    push.s "finally"
    conv.s.v
    call.i show_debug_message 1
    popz.v
    call.i @@finish_finally@@ 0
    popz.v
    b done
; byte 140
catch:
    call.i show_debug_message 1
    popz.v
done:
    exit.i
