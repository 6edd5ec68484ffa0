#!/usr/bin/env bash
# Start-up side by side: Quorvel, xpad and gnote under one Xvfb, each started RUNS times (default
# 5, in rounds of one start each) with an empty home of its own. Prints the median of: exec to
# the first window mapped (and the fastest start), and RSS / PSS (children included) SETTLE
# seconds after that.
# Accessibility buses are left off (NO_AT_BRIDGE=1) for all three alike. Quorvel's first window is
# its login window. xpad and gnote are Debian packages; the harness installs them when it runs as
# root.
#
#   bench/startup/run.sh [BUILD_DIR]
#   RUNS=5 SETTLE=5 bench/startup/run.sh
#   BASELINE=OTHER_BUILD_DIR bench/startup/run.sh   # also that build's quorvel, as "baseline"
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build="$(cd "${1:-$here/../../build}" && pwd)"
runs="${RUNS:-5}"
settle="${SETTLE:-5}"
quorvel="$build/bin/quorvel"
[[ -x "$quorvel" ]] || { echo "missing $quorvel: build first" >&2; exit 1; }
baseline=""
if [[ -n "${BASELINE:-}" ]]; then
    baseline="$(cd "$BASELINE" && pwd)/bin/quorvel"
    [[ -x "$baseline" ]] || { echo "missing $baseline: build first" >&2; exit 1; }
fi

missing=()
for program in xpad gnote Xvfb dbus-run-session; do
    command -v "$program" >/dev/null || missing+=("$program")
done
if ((${#missing[@]})); then
    if [[ $(id -u) -eq 0 ]]; then
        DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends \
            xpad gnote xvfb dbus dbus-x11 >/dev/null
    else
        echo "missing ${missing[*]}: apt-get install xpad gnote xvfb dbus dbus-x11" >&2
        exit 1
    fi
fi

work="$(mktemp -d /tmp/quorvel-startup.XXXXXX)"
xvfb_pid=""
cleanup() {
    [[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

cc -O2 "$here/probe.c" -o "$work/probe" -lX11

# A free display from START_DISPLAY (default 31) up: the server itself refuses a taken one.
display="${START_DISPLAY:-31}"
while :; do
    if [[ ! -e "/tmp/.X$display-lock" && ! -e "/tmp/.X11-unix/X$display" ]]; then
        Xvfb ":$display" -screen 0 1920x1080x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
        xvfb_pid=$!
        for _ in $(seq 100); do
            [[ -e "/tmp/.X11-unix/X$display" ]] && break
            kill -0 "$xvfb_pid" 2>/dev/null || break
            sleep 0.05
        done
        kill -0 "$xvfb_pid" 2>/dev/null && [[ -e "/tmp/.X11-unix/X$display" ]] && break
        xvfb_pid=""
    fi
    display=$((display + 1))
    ((display < 200)) || { echo "no free X display" >&2; exit 1; }
done
export DISPLAY=":$display"

median() { sort -n | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

# One start of a program: its probe line goes to NAME.txt.
start_once() {
    local name="$1" run="$2"
    shift 2
    local home="$work/home-$name-$run"
    # 0700, or Qt refuses it as the runtime folder and falls back to one shared by every copy
    # of the user: a copy running elsewhere would then take the run's single-instance hand-over
    # and no window would open.
    mkdir -p -m 700 "$home"
    # Each run in a D-Bus session of its own, as a desktop login would give.
    HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
        XDG_CACHE_HOME="$home/.cache" XDG_RUNTIME_DIR="$home" QT_QPA_PLATFORM=xcb \
        NO_AT_BRIDGE=1 dbus-run-session -- "$work/probe" "$settle" "$@" \
        >"$work/$name-$run.out" 2>/dev/null || echo "$name run $run: no window" >&2
    # Services the session starts write to the same output; the probe's line is all numbers.
    grep -E '^[0-9.]+ [0-9]+ [0-9]+$' "$work/$name-$run.out" >>"$work/$name.txt" || true
}

report() {
    local name="$1" first best rss pss
    first="$(cut -d' ' -f1 "$work/$name.txt" | median)"
    # The fastest start: on a shared machine the least disturbed by other work.
    best="$(cut -d' ' -f1 "$work/$name.txt" | sort -n | head -1)"
    rss="$(cut -d' ' -f2 "$work/$name.txt" | median)"
    pss="$(cut -d' ' -f3 "$work/$name.txt" | median)"
    printf "%-10s %14.1f %8.1f %10.1f %10.1f   (%s runs)\n" "$name" "$first" "${best:-0}" \
        "$(awk -v k="$rss" 'BEGIN {print k / 1024}')" "$(awk -v k="$pss" 'BEGIN {print k / 1024}')" \
        "$(wc -l <"$work/$name.txt")"
}

echo "display $DISPLAY, $runs runs each, memory $settle s after the first window"
printf "%-10s %14s %8s %10s %10s\n" "program" "first window" "fastest" "RSS MiB" "PSS MiB"
names=(quorvel xpad gnote)
[[ -n "$baseline" ]] && names=(baseline "${names[@]}")
for name in "${names[@]}"; do : >"$work/$name.txt"; done
# Round by round, so that a change in the machine's load falls on every program alike.
for run in $(seq "$runs"); do
    for name in "${names[@]}"; do
        case "$name" in
            baseline) start_once baseline "$run" "$baseline" ;;
            quorvel) start_once quorvel "$run" "$quorvel" ;;
            *) start_once "$name" "$run" "$name" ;;
        esac
    done
done
for name in "${names[@]}"; do report "$name"; done
