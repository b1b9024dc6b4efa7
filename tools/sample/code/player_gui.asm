; The GUI draws nothing unless the flag says so.
;> if (true) exit;
    push.b true
    bf draw
    exit.i
draw:
