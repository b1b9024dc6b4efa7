; matrix_stack_push with a matrix: the stack is no longer empty.
    call.i matrix_build_identity 0
    call.i matrix_stack_push 1
    popz.v
    call.i matrix_stack_is_empty 0
    call.i show_debug_message 1
    popz.v
    exit.i
