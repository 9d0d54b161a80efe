# Paired whole-process timing shared by the benchmarks; sourced, not run.
# The timing functions need $work (a scratch directory) to be set by the caller.

# require_tools BUILD_DIR TOOL...: ends the script unless every TOOL is built in BUILD_DIR.
require_tools() {
    local build=$1 tool
    shift
    for tool in "$@"; do
        [ -x "$build/$tool" ] || { echo "no $tool in $build: build the project first" >&2; exit 1; }
    done
}

# require_inputs DIR WHAT...: makes each input of bench/data/make_inputs.sh
# (text, tree, tiny) that DIR does not hold yet.
require_inputs() {
    local dir=$1 what
    shift
    for what in "$@"; do
        [ -e "$dir/$what" ] || [ -e "$dir/$what.txt" ] ||
            "$(dirname "${BASH_SOURCE[0]}")/data/make_inputs.sh" "$dir" "$what" >/dev/null
    done
}

# require_gnu_time: installs GNU time (/usr/bin/time, for peak memory) when it is missing.
require_gnu_time() {
    [ -x /usr/bin/time ] && return
    local sudo_cmd=""
    [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
    $sudo_cmd apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq time
}

# Prints the median of the numbers on standard input.
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# time_in DIR COMMAND...: prints "wall cpu" in seconds for one run of COMMAND
# in DIR, its input empty and its output discarded. The shell's own timer
# counts milliseconds (GNU time's wall clock only hundredths, too coarse for
# runs of a few tenths).
time_in() {
    local dir=$1
    shift
    local TIMEFORMAT='%3R %3U %3S'
    { time (cd "$dir" && "$@" </dev/null >/dev/null 2>/dev/null); } 2>"$work/t"
    awk '{ printf "%.3f %.3f\n", $1, $2 + $3 }' "$work/t"
}

# paired RUNS LABEL_A RUN_A LABEL_B RUN_B TARGET: runs the shell functions
# RUN_A and RUN_B (each prints "wall cpu") once each as a warm-up, then RUNS
# times in turn, A B A B ..., and prints the medians of both, the ratio of the
# medians, and the median of the pairwise wall ratios, which holds better on
# a busy machine. TARGET may be empty: a peer beside, no target.
paired() {
    local runs=$1 label_a=$2 run_a=$3 label_b=$4 run_b=$5 target=$6
    "$run_a" >/dev/null
    "$run_b" >/dev/null
    : >"$work/a"
    : >"$work/b"
    : >"$work/r"
    local a b
    for _ in $(seq "$runs"); do
        a=$("$run_a")
        b=$("$run_b")
        echo "$a" >>"$work/a"
        echo "$b" >>"$work/b"
        awk -v a="${a%% *}" -v b="${b%% *}" 'BEGIN { printf "%.4f\n", a / b }' >>"$work/r"
    done
    local a_wall a_cpu b_wall b_cpu pair
    a_wall=$(cut -d' ' -f1 "$work/a" | median)
    a_cpu=$(cut -d' ' -f2 "$work/a" | median)
    b_wall=$(cut -d' ' -f1 "$work/b" | median)
    b_cpu=$(cut -d' ' -f2 "$work/b" | median)
    pair=$(median <"$work/r")
    echo "medians of $runs runs"
    printf '%-10s: wall %6.3f s  cpu %6.3f s\n' "$label_a" "$a_wall" "$a_cpu"
    printf '%-10s: wall %6.3f s  cpu %6.3f s\n' "$label_b" "$b_wall" "$b_cpu"
    awk -v aw="$a_wall" -v ac="$a_cpu" -v bw="$b_wall" -v bc="$b_cpu" -v p="$pair" -v t="$target" \
        'BEGIN { printf "ratio     : wall %.2f (pairwise %.2f)  cpu %.2f", aw / bw, p, ac / bc
                 if (t != "") printf "  (target: at most %s)", t
                 printf "\n" }'
}
