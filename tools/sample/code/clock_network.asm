; A networking event reaches the clock; the compiled form echoes the
; evening server's data and counts what comes back to its client.
;> exit;
    exit.i
