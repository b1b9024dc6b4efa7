; The skeleton counts its steps; the compiled form shows it after the physics frame.
;> exit;
    exit.i
