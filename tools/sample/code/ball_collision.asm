; Twin of BallCollision. The ball meets the ground: the contact is counted.
;> global.ballContacts += 1;
    push.v global.ballContacts
    push.i.e 1
    conv.i.v
    add.v.v
    pop.v.v global.ballContacts
    exit.i
