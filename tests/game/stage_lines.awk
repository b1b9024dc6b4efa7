# stage_lines.awk -v line=TEXT LOG: checks the stages in the player's four
# lines of every end step of a first launch. The stages come in order from
# 0, none skipped, and stage 1, whose line is TEXT, lasts until its line is
# typed (a character every third step, the first two steps after the
# wake-up) and then held for 180 steps: 3 (length - 1) + 182 end steps.
# Prints what went wrong.
/^-?[0-9]+(\.[0-9]+)?$/ {
    v[n % 4] = $0
    n++
    if (n % 4) next
    step = n / 4
    if (step == 1 && v[0] != 0) { print "the first end step reads stage " v[0]; bad = 1; exit }
    if (step > 1 && v[0] != stage && v[0] != stage + 1) {
        print "end step " step ": stage " stage " went to " v[0]; bad = 1; exit
    }
    if (step == 1 || v[0] != stage) { first[v[0]] = step; stage = v[0] }
}
END {
    if (bad) exit 1
    if (!(2 in first)) { print "stage 2 never began (" n / 4 " end steps)"; exit 1 }
    want = 3 * (length(line) - 1) + 182
    if (first[2] - first[1] != want) {
        print "stage 1 lasted " first[2] - first[1] " end steps, not " want; exit 1
    }
}
