#!/usr/bin/env bash
# Sign-in with many notes: Quorvel against a local quorvel-server under Xvfb, signed in through
# its test control socket as soon as the login window maps, with 1, 20 and 1,000 notes of
# 260x240 in the shown template. Prints the medians of RUNS runs (default 5) of: exec to the
# login window, sign-in to the first note mapped, sign-in to the last note mapped, and RSS / PSS
# SETTLE seconds (default 5) after the last note. Every run starts from an empty home holding
# only the templates file.
#
#   bench/startup/notes.sh [BUILD_DIR]
#   RUNS=5 SETTLE=5 COUNTS="1 20 1000" bench/startup/notes.sh
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build="$(cd "${1:-$here/../../build}" && pwd)"
runs="${RUNS:-5}"
settle="${SETTLE:-5}"
counts="${COUNTS:-1 20 1000}"
quorvel="$build/bin/quorvel"
server="$build/bin/quorvel-server"
for program in "$quorvel" "$server"; do
    [[ -x "$program" ]] || { echo "missing $program: build first" >&2; exit 1; }
done
for program in Xvfb dbus-run-session python3 cc; do
    command -v "$program" >/dev/null || { echo "missing $program" >&2; exit 1; }
done

work="$(mktemp -d /tmp/quorvel-notes.XXXXXX)"
xvfb_pid=""
server_pid=""
cleanup() {
    [[ -n "$server_pid" ]] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
    [[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
# shellcheck source=common.sh
source "$here/common.sh"

cc -O2 "$here/notes_probe.c" -o "$work/probe" -lX11

start_xvfb "${START_DISPLAY:-51}"

# A server of its own on a free port, with one account.
start_bench_server "$server"

# run HOME COUNT SETTLE: one start, its probe line on stdout.
run() {
    local home="$1"
    HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
        XDG_CACHE_HOME="$home/.cache" XDG_RUNTIME_DIR="$home" QT_QPA_PLATFORM=xcb NO_AT_BRIDGE=1 \
        QUORVEL_ACCOUNT_URL="http://127.0.0.1:$port" QUORVEL_SYNC_URL="http://127.0.0.1:$port" \
        QUORVEL_TEST_CONTROL="$home/control" \
        dbus-run-session -- "$work/probe" "$3" 60 "$home/control" bench@example.com "$password" \
        - 260 240 "$2" "$quorvel" 2>/dev/null | grep -E '^[0-9. -]+$' |
        awk '{print $1, $3, $4, $6, $7, $8}' || true
}

# Where the program keeps this user's templates, from one sign-in without notes.
# The home is also the runtime folder, which must be the user's alone.
mkdir -m 700 "$work/first"
run "$work/first" 0 2 >/dev/null
templates="$(cd "$work/first" && find . -name "templates_$user_id.json" | head -1)"
[[ -n "$templates" ]] || { echo "no templates file after signing in" >&2; exit 1; }

notes_file() {
    python3 - "$1" >"$2" <<'PY'
import json, sys
n = int(sys.argv[1])
html = ('<!DOCTYPE HTML><html><head><meta name="qrichtext" content="1" /></head>'
        '<body style="font-family:\'Segoe UI\'; font-size:14px;">')
def note(i):
    body = html
    while len(body) < 1000:
        body += "<p>Remember to call the plumber about the kitchen sink, item %d.</p>" % i
    return {"id": "00000000-0000-4000-8000-%012d" % (100000000000 + i), "type": "postit",
            "created": "2026-12-20T10:15:00.123456", "title": "📝 Post-It",
            "content": body + "</body></html>", "color": "#fef08a",
            "title_color": "#1f2937", "text_color": "#1f2937",
            "position": {"x": 100 + (i * 37) % 1500, "y": 60 + (i * 23) % 760},
            "size": {"width": 260, "height": 240}}
print(json.dumps({"basic": {"name": "Default", "created": "2026-12-20T10:00:00.000000",
                            "widgets": [note(i) for i in range(n)], "color": "#FFD966"}},
                 indent=2, ensure_ascii=False), end="")
PY
}

echo "display $DISPLAY, $runs runs each, memory $settle s after the last note"
printf "%-8s %12s %14s %14s %9s %9s\n" notes "login window" "first note" "all notes" "RSS MiB" \
    "PSS MiB"
for count in $counts; do
    notes_file "$count" "$work/templates-$count.json"
    : >"$work/runs-$count.txt"
    for r in $(seq "$runs"); do
        home="$work/home-$count-$r"
        mkdir -m 700 "$home"
        mkdir -p "$home/$(dirname "$templates")"
        cp "$work/templates-$count.json" "$home/$templates"
        line="$(run "$home" "$count" "$settle")"
        # A run that did not see every note does not count.
        if [[ -n "$line" && "$(cut -d' ' -f6 <<<"$line")" == "$count" ]]; then
            echo "$line" >>"$work/runs-$count.txt"
        else
            echo "$count notes, run $r: not every note came up ($line)" >&2
        fi
        rm -rf "$home"
    done
    column() { cut -d' ' -f"$1" "$work/runs-$count.txt" | median; }
    printf "%-8s %12.1f %14.1f %14.1f %9.1f %9.1f   (%s runs)\n" "$count" "$(column 1)" \
        "$(column 2)" "$(column 3)" "$(awk -v k="$(column 4)" 'BEGIN {print k / 1024}')" \
        "$(awk -v k="$(column 5)" 'BEGIN {print k / 1024}')" "$(wc -l <"$work/runs-$count.txt")"
done
