; achievement_map_leaderboard with its two strings alone.
    push.s "board"
    conv.s.v
    push.s "score"
    conv.s.v
    call.i achievement_map_leaderboard 2
    popz.v
    push.s "mapped"
    conv.s.v
    call.i show_debug_message 1
    popz.v
    exit.i
