#!/usr/bin/env bash
# Start-up side by side: Quorvel, xpad and gnote under one Xvfb, each started RUNS times (default
# 5, in rounds of one start each) with an empty home of its own. Prints the median of: exec to
# the first window mapped (and the fastest start), and RSS / PSS (children included) SETTLE
# seconds after that.
# Accessibility buses are left off (NO_AT_BRIDGE=1) for all three alike. Quorvel's first window is
# its login window. xpad and gnote are Debian packages; the harness installs them when it runs as
# root.
#
# With NOTES (note counts, e.g. "1 20 1000") every program starts instead with that many notes of
# its own kind, and the table per count adds: sign-in to the menu (Quorvel, signed in against a
# quorvel-server of the harness's own through its test control socket as soon as the login window
# maps), and exec to the last note mapped (a note is a window of the note's size; Quorvel's include
# the sign-in). Memory is then taken SETTLE seconds after the last note. gnote 43 opens its notes
# list at start and none of the notes themselves: it is measured to its first window only, with
# the notes loaded. A figure not reached within TIMEOUT seconds (default 120) prints as ">TIMEOUT s".
#
#   bench/startup/run.sh [BUILD_DIR]
#   RUNS=5 SETTLE=5 bench/startup/run.sh
#   BASELINE=OTHER_BUILD_DIR bench/startup/run.sh   # also that build's quorvel, as "baseline"
#   NOTES="1 20 1000" RUNS=5 bench/startup/run.sh
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build="$(cd "${1:-$here/../../build}" && pwd)"
runs="${RUNS:-5}"
settle="${SETTLE:-5}"
note_counts="${NOTES:-}"
timeout="${TIMEOUT:-120}"
quorvel="$build/bin/quorvel"
server="$build/bin/quorvel-server"
[[ -x "$quorvel" ]] || { echo "missing $quorvel: build first" >&2; exit 1; }
if [[ -n "$note_counts" ]]; then
    [[ -x "$server" ]] || { echo "missing $server: build first" >&2; exit 1; }
fi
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
server_pid=""
cleanup() {
    [[ -n "$server_pid" ]] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
    [[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
# shellcheck source=common.sh
source "$here/common.sh"

cc -O2 "$here/probe.c" -o "$work/probe" -lX11
cc -O2 "$here/notes_probe.c" -o "$work/notes_probe" -lX11

# A free display from START_DISPLAY (default 31) up: the server itself refuses a taken one.
start_xvfb "${START_DISPLAY:-31}"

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

names=(quorvel xpad gnote)
[[ -n "$baseline" ]] && names=(baseline "${names[@]}")

if [[ -n "$note_counts" ]]; then
    # A server of its own on a free port, with one account.
    start_bench_server "$server"

    # notes_start NAME HOME COUNT SETTLE COMMAND: one start, its probe line on stdout.
    notes_start() {
        local name="$1" home="$2" count="$3" wait_settle="$4"
        shift 4
        # Quorvel's menu is a bar along an edge or a column; its notes are 260x240. xpad's pads
        # open at 377x300 (its toolbar's width). gnote opens no note windows at start.
        local socket=- menu=- width=0 height=0 wait_count=0
        case "$name" in
            quorvel | baseline)
                socket="$home/control" menu="900x65,140x320" width=260 height=240
                wait_count="$count"
                ;;
            xpad) width=377 height=300 wait_count="$count" ;;
        esac
        HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
            XDG_CACHE_HOME="$home/.cache" XDG_RUNTIME_DIR="$home" QT_QPA_PLATFORM=xcb \
            NO_AT_BRIDGE=1 QUORVEL_ACCOUNT_URL="http://127.0.0.1:$port" \
            QUORVEL_SYNC_URL="http://127.0.0.1:$port" QUORVEL_TEST_CONTROL="$home/control" \
            dbus-run-session -- "$work/notes_probe" "$wait_settle" "$timeout" "$socket" \
            bench@example.com "$password" "$menu" "$width" "$height" "$wait_count" "$@" \
            2>/dev/null | grep -E '^[0-9. -]+$' || true
    }
    command_of() {
        case "$1" in
            baseline) echo "$baseline" ;;
            quorvel) echo "$quorvel" ;;
            *) echo "$1" ;;
        esac
    }

    # Where Quorvel keeps this user's templates, from one sign-in without notes, and xpad's
    # default style as it writes it on a first start.
    mkdir -m 700 "$work/first-quorvel" "$work/first-xpad"
    notes_start quorvel "$work/first-quorvel" 0 2 "$quorvel" >/dev/null
    templates="$(cd "$work/first-quorvel" && find . -name "templates_$user_id.json" | head -1)"
    [[ -n "$templates" ]] || { echo "no templates file after signing in" >&2; exit 1; }
    notes_start xpad "$work/first-xpad" 0 2 xpad >/dev/null
    [[ -f "$work/first-xpad/.config/xpad/default-style" ]] ||
        { echo "xpad wrote no default style" >&2; exit 1; }

    # seed NAME COUNT HOME: a home holding COUNT notes in the program's own files.
    seed() {
        python3 - "$@" "$templates" "$work/first-xpad/.config/xpad/default-style" <<'PY'
import json, os, shutil, sys
name, n, home, templates, xpad_style = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4], sys.argv[5]
def text(i):
    body = ""
    while len(body) < 1000:
        body += "Remember to call the plumber about the kitchen sink, item %d. " % i
    return body
def place(i):
    return 100 + (i * 37) % 1500, 60 + (i * 23) % 760
if name in ("quorvel", "baseline"):
    html = ('<!DOCTYPE HTML><html><head><meta name="qrichtext" content="1" /></head>'
            '<body style="font-family:\'Segoe UI\'; font-size:14px;">')
    def note(i):
        x, y = place(i)
        return {"id": "00000000-0000-4000-8000-%012d" % (100000000000 + i), "type": "postit",
                "created": "2026-12-20T10:15:00.123456", "title": "📝 Post-It",
                "content": html + "<p>" + text(i) + "</p></body></html>", "color": "#fef08a",
                "title_color": "#1f2937", "text_color": "#1f2937",
                "position": {"x": x, "y": y}, "size": {"width": 260, "height": 240}}
    path = os.path.join(home, templates)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        json.dump({"basic": {"name": "Default", "created": "2026-12-20T10:00:00.000000",
                             "widgets": [note(i) for i in range(n)], "color": "#FFD966"}},
                  f, indent=2, ensure_ascii=False)
elif name == "xpad":
    # An info file (geometry, colours) and a content file per pad, as xpad writes them.
    folder = os.path.join(home, ".config", "xpad")
    os.makedirs(folder, mode=0o700)
    shutil.copy(xpad_style, os.path.join(folder, "default-style"))
    for i in range(n):
        x, y = place(i)
        key = "B%06d" % i
        with open(os.path.join(folder, "content-" + key), "w") as f:
            f.write(text(i) + "\n")
        with open(os.path.join(folder, "info-" + key), "w") as f:
            f.write("width 377\nheight 300\nx %d\ny %d\nfollow_font 1\nfollow_color 1\n"
                    "sticky 0\nhidden 0\nback rgb(238,238,236)\ntext rgb(0,0,0)\n"
                    "fontname Sans 9\ncontent content-%s\n" % (x, y, key))
elif name == "gnote":
    folder = os.path.join(home, ".local", "share", "gnote")
    os.makedirs(folder)
    tomboy = ('xmlns:link="http://beatniksoftware.com/tomboy/link" '
              'xmlns:size="http://beatniksoftware.com/tomboy/size"')
    for i in range(n):
        x, y = place(i)
        title = "Plumber %d" % (i + 1)
        with open(os.path.join(folder, "00000000-0000-4000-8000-%012d.note" % i), "w") as f:
            f.write('<?xml version="1.0"?>\n<note version="0.3" %s '
                    'xmlns="http://beatniksoftware.com/tomboy"><title>%s</title>'
                    '<text xml:space="preserve"><note-content version="0.1" %s>%s\n\n%s'
                    '</note-content>\n</text>'
                    '<last-change-date>2026-12-20T10:15:00.000000Z</last-change-date>'
                    '<last-metadata-change-date>2026-12-20T10:15:00.000000Z'
                    '</last-metadata-change-date>'
                    '<create-date>2026-12-20T10:15:00.000000Z</create-date>'
                    '<cursor-position>0</cursor-position>'
                    '<selection-bound-position>-1</selection-bound-position>'
                    '<width>300</width><height>260</height><x>%d</x><y>%d</y>'
                    '<open-on-startup>True</open-on-startup></note>\n'
                    % (tomboy, title, tomboy, title, text(i), x, y))
PY
    }

    # A figure from the runs: the median, a run that never got there counting as the slowest.
    figure() {
        local value
        [[ -s "$2" ]] || { echo "–"; return; }
        value="$(awk -v c="$1" '{print ($c < 0) ? 1e12 : $c}' "$2" | median)"
        if [[ -z "$value" ]]; then
            echo "–"
        elif awk -v v="$value" 'BEGIN {exit !(v >= 1e11)}'; then
            echo ">$timeout s"
        else
            printf "%.1f" "$value"
        fi
    }
    mib() {
        [[ -s "$2" ]] || { echo "–"; return; }
        awk -v c="$1" '$c > 0 {print $c}' "$2" | median | awk '{printf "%.1f", $1 / 1024}'
    }

    echo "display $DISPLAY, $runs runs each, memory $settle s after the last note" \
        "(gnote: after its first window), times in ms"
    # Right-aligned to WIDTH characters; printf counts bytes, and the dash takes three.
    cell() { if [[ "$2" == "–" ]]; then printf " %*s" $(($1 + 2)) "$2"; else printf " %*s" "$1" "$2"; fi; }
    printf "%-6s %-8s %13s %14s %14s %14s %8s %8s\n" notes program "first window" \
        "sign-in->menu" "sign-in->notes" "exec->notes" "RSS MiB" "PSS MiB"
    for count in $note_counts; do
        for name in "${names[@]}"; do
            mkdir -m 700 "$work/seed-$name-$count"
            seed "$name" "$count" "$work/seed-$name-$count"
            : >"$work/$name-$count.txt"
        done
        # Round by round, so that a change in the machine's load falls on every program alike.
        for run in $(seq "$runs"); do
            for name in "${names[@]}"; do
                home="$work/home-$name-$count-$run"
                cp -a "$work/seed-$name-$count" "$home"
                line="$(notes_start "$name" "$home" "$count" "$settle" "$(command_of "$name")")"
                if [[ -n "$line" ]]; then
                    echo "$line" >>"$work/$name-$count.txt"
                else
                    echo "$name, $count notes, run $run: no window" >&2
                fi
                rm -rf "$home"
            done
        done
        for name in "${names[@]}"; do
            results="$work/$name-$count.txt"
            menu="–" in_notes="–" all="–"
            case "$name" in
                quorvel | baseline)
                    menu="$(figure 2 "$results")"
                    in_notes="$(figure 4 "$results")"
                    all="$(figure 5 "$results")"
                    ;;
                xpad) all="$(figure 5 "$results")" ;;
            esac
            printf "%-6s %-8s" "$count" "$name"
            cell 13 "$(figure 1 "$results")"
            cell 14 "$menu"
            cell 14 "$in_notes"
            cell 14 "$all"
            cell 8 "$(mib 6 "$results")"
            cell 8 "$(mib 7 "$results")"
            printf "   (%s runs)\n" "$(wc -l <"$results")"
        done
    done
    exit 0
fi

echo "display $DISPLAY, $runs runs each, memory $settle s after the first window"
printf "%-10s %14s %8s %10s %10s\n" "program" "first window" "fastest" "RSS MiB" "PSS MiB"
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
