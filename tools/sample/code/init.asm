; The global script: the score starts at what hello answers.
;> global.score = hello();
    call.i hello 0
    pop.v.v global.score
    exit.i
