; A sequence's broadcast message reaches the clock; the compiled form prints it.
;> exit;
    exit.i
