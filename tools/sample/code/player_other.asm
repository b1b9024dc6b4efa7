; Nothing happens as the room ends.
;> exit;
    exit.i
