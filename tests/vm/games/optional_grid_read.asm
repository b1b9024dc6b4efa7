; ds_grid_read with the legacy flag: a 3 by 1 grid read into a 1 by 1 one.
    push.i.e 1
    conv.i.v
    push.i.e 3
    conv.i.v
    call.i ds_grid_create 2
    call.i ds_grid_write 1
    pop.v.v self.text
    push.i.e 1
    conv.i.v
    push.i.e 1
    conv.i.v
    call.i ds_grid_create 2
    pop.v.v self.grid
    push.i.e 0
    conv.i.v
    push.v self.text
    push.v self.grid
    call.i ds_grid_read 3
    popz.v
    push.v self.grid
    call.i ds_grid_width 1
    call.i show_debug_message 1
    popz.v
    exit.i
