; Every push form, the arithmetic family, conversions and comparisons.
.locals 2
;> var a = 1.5 * 2 + 7;
    push.d 1.5
    push.i 2
    mul.i.d
    push.l 7
    add.l.d
    conv.d.v
    pop.v.v local.a
;> var b = -a % 4 < 0.25f;
    push.v local.a
    neg.v
    push.i.e 4
    conv.i.v
    mod.v.v
    push.f 0.25
    set.f.v lt
    conv.b.v
    pop.v.v local.b
;> b = !(true ^ false) << 3 >> 1;
    push.b true
    push.b false
    xor.b.b
    not.b
    push.i.e 3
    shl.i.b
    push.i.e 1
    shr.i.i unsigned
    conv.i.v
    pop.v.v local.b
;> return a / b - a rem b;
    push.v local.a
    push.v local.b
    div.v.v
    push.v local.a
    push.v local.b
    rem.v.v
    sub.v.v
    ret.v
