# Shared settings of the codec benchmarks; sourced by size.sh and decode.sh.
#   CORPUS  the corpus that make_corpus.sh made (default /tmp/zof-codec-corpus)
#   BUILD   the build directory holding zof and vododo (default: build/ of the repo)
#   WORK    scratch space for packed files and extractions (default /tmp/zof-codec-work)
#   RUNS    timed runs per command; the median is reported (default 3)
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
CORPUS=${CORPUS:-/tmp/zof-codec-corpus}
BUILD=${BUILD:-$here/../../build}
WORK=${WORK:-/tmp/zof-codec-work}
RUNS=${RUNS:-3}
ZOF=$BUILD/zof

[ -d "$CORPUS/src" ] || { echo "no corpus in $CORPUS: run make_corpus.sh first" >&2; exit 1; }
[ -x "$ZOF" ] || { echo "no zof in $BUILD: build the project first" >&2; exit 1; }
if ! command -v zip >/dev/null || ! command -v unzip >/dev/null; then
    apt-get update -q && DEBIAN_FRONTEND=noninteractive apt-get install -y -q zip unzip
fi
mkdir -p "$WORK"
LIST=$WORK/files.list
(cd "$CORPUS" && find src bin -type f | LC_ALL=C sort) > "$LIST"
FILES=$(wc -l < "$LIST")
BYTES=$(cd "$CORPUS" && tr '\n' '\0' < "$LIST" | xargs -0 stat -c %s | awk '{s += $1} END {print s}')

# timed LABEL COMMAND...: runs COMMAND (in $CORPUS, output discarded) RUNS
# times, with PREPARE (a shell snippet, may be empty) before each run, and
# prints the median wall time in seconds and the median peak memory in KB.
PREPARE=
timed() {
    local label=$1
    shift
    local stats=$WORK/time.txt
    : > "$stats"
    for _ in $(seq "$RUNS"); do
        [ -z "$PREPARE" ] || eval "$PREPARE"
        (cd "$CORPUS" && /usr/bin/time -a -o "$stats" -f '%e %M' "$@" >/dev/null 2>&1 </dev/null)
    done
    local mid=$(((RUNS + 1) / 2))
    local secs=$(awk '{print $1}' "$stats" | sort -n | sed -n "${mid}p")
    local peak=$(awk '{print $2}' "$stats" | sort -n | sed -n "${mid}p")
    printf '%-34s %8.2f s %9d KB\n' "$label" "$secs" "$peak"
    LAST_SECS=$secs
}
