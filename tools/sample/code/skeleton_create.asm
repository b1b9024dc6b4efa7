; The skeleton is made; the compiled form prints its animation and frame count.
;> exit;
    exit.i
