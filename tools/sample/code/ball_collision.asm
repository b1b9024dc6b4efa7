; The ball meets the ground; the compiled form counts the contact.
;> exit;
    exit.i
