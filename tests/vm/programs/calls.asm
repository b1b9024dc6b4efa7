; Calls of built-ins, scripts and method values, duplicates and a try block.
.arguments 2
;> try { show(scr_twice(argument0), "x"); }
    push.i.e -1
    conv.i.v
    push.i.e 84
    conv.i.v
    call.i @@try_hook@@ 2
    popz.v
    push.s "x"
    conv.s.v
    push.v args.argument0
    call.i scr_twice 1
    call.i show 2
    popz.v
    call.i @@try_unhook@@ 0
    popz.v
    b done
;> catch (e) { var m = method(self, e); m(1); }
catch:
    pop.v.v local.e
    push.i.e 1
    conv.i.v
    push.v self.target
    push.v local.e
    dup.v swap 1 1
    dup.v 0
    popz.v
    call.v 1
    popz.v
done:
;> exit;
    exit.i
