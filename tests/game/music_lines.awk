# music_lines.awk LOG: checks the player's four lines of every end step
# (stage, music not playing, opening sound not playing, music switch) in a
# run that starts at stage 7 with the music on. While the opening sound
# plays the music is held back; the end step that first finds it over still
# reads the music as not playing and starts it; from the next end step on
# the music plays without a gap, since it loops. Prints what went wrong.
/^-?[0-9]+(\.[0-9]+)?$/ {
    v[n % 4] = $0
    n++
    if (n % 4) next
    step = n / 4
    if (v[0] != 7 || v[3] != 1) { print "end step " step ": stage " v[0] ", music switch " v[3]; bad = 1; exit }
    if (!started) {
        if (v[1] != 1) { print "end step " step ": the music plays before the opening sound is over"; bad = 1; exit }
        if (v[2] == 1) started = step
    } else if (v[1] != 0) {
        print "end step " step ": the music is not playing (started at end step " started ")"; bad = 1; exit
    }
}
END {
    if (bad) exit 1
    if (!started || n / 4 < started + 2) { print "the music never started (" n / 4 " end steps)"; exit 1 }
}
