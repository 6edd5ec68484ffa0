#!/usr/bin/env bash
# Server benchmark: seeds 1,000 users and 10,000 shares, starts quorvel-server pinned to two
# cores and drives it with wrk (2 threads, 50 connections): polls with nothing changed, polls
# that list the user's 10 shares, and update_shared_widget; on SQLite and on PostgreSQL, with
# one server process and with a second one on two more cores sharing the same database (each
# driven by its own wrk). Rounds alternate backends and builds so that a busy moment of the
# machine does not fall on one of them only; the summary gives the median of the rounds.
#
#   bench/server/run.sh [[LABEL=]BUILD_DIR ...]
#   RUNS=5 DURATION=10s MODES="empty list update" PROCESSES="1 2" \
#   SERVER_CPUS=0,1 WRK_CPUS=2,3 SERVER2_CPUS=4,5 WRK2_CPUS=6,7 THREADS=8 \
#   BACKENDS="sqlite postgresql" bench/server/run.sh
#
# With several build folders every build is measured in the same rounds, each on a database
# of its own, and the summary shows them side by side.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
builds=()
labels=()
for arg in "${@:-$here/../../build}"; do
    if [[ $arg == *=* ]]; then
        labels+=("${arg%%=*}")
        builds+=("${arg#*=}")
    else
        labels+=("$(basename "$(dirname "$(realpath "$arg")")")/$(basename "$arg")")
        builds+=("$arg")
    fi
done
duration="${DURATION:-10s}"
runs="${RUNS:-5}"
modes="${MODES:-empty list update}"
processes="${PROCESSES:-1 2}"
server_cpus=("${SERVER_CPUS:-0,1}" "${SERVER2_CPUS:-4,5}")
wrk_cpus=("${WRK_CPUS:-2,3}" "${WRK2_CPUS:-6,7}")
backends="${BACKENDS:-sqlite postgresql}"
threads="${THREADS:-8}"
pg_bin=/usr/lib/postgresql/15/bin

for build in "${builds[@]}"; do
    for tool in "$build/bin/quorvel-server" "$build/bin/quorvel-server-seed"; do
        [[ -x "$tool" ]] || { echo "missing $tool: build first" >&2; exit 1; }
    done
done
command -v wrk >/dev/null || { echo "wrk is not installed" >&2; exit 1; }

work="$(mktemp -d /tmp/quorvel-bench.XXXXXX)"
server_pids=()
pg_data=""
pg_port=""
as_pg=()
[[ $(id -u) -eq 0 ]] && as_pg=(runuser -u postgres --)

stop_servers() {
    local pid
    for pid in "${server_pids[@]}"; do
        kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null || true
    done
    server_pids=()
}

cleanup() {
    stop_servers
    [[ -n "$pg_data" ]] && "${as_pg[@]}" "$pg_bin/pg_ctl" -D "$pg_data" -m fast -w stop >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap cleanup EXIT

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

# One cluster for the whole run, durable as installed (fsync and synchronous_commit on).
start_postgres() {
    [[ -x "$pg_bin/initdb" ]] || { echo "PostgreSQL 15 is not installed" >&2; exit 1; }
    mkdir -p "$work/pg"
    [[ $(id -u) -eq 0 ]] && chown postgres "$work" "$work/pg"
    pg_data="$work/pg/data"
    pg_port="$(free_port)"
    (cd "$work/pg" && "${as_pg[@]}" "$pg_bin/initdb" -D "$pg_data" -U postgres --auth=trust -E UTF8 >/dev/null)
    (cd "$work/pg" && "${as_pg[@]}" "$pg_bin/pg_ctl" -D "$pg_data" -l "$work/pg/log" -w \
        -o "-p $pg_port -k $work/pg -c listen_addresses=127.0.0.1 -c max_connections=200 -c shared_buffers=256MB" start >/dev/null)
}

db_of() { # build index, backend
    case "$2" in
        sqlite) echo "$work/bench-$1.db" ;;
        postgresql) echo "postgresql://postgres@127.0.0.1:$pg_port/bench_$1" ;;
    esac
}

start_server() { # build index, backend, process index
    local bin="${builds[$1]}/bin/quorvel-server" port log="$work/server-$1-$2-$3.log"
    port="$(free_port)"
    : >"$log"
    taskset -c "${server_cpus[$3]}" "$bin" --db "$(db_of "$1" "$2")" --listen "127.0.0.1:$port" \
        --threads "$threads" >"$log" 2>&1 &
    server_pids+=($!)
    for _ in $(seq 100); do
        grep -q "listening on" "$log" && break
        sleep 0.1
    done
    grep -q "listening on" "$log" || { cat "$log" >&2; exit 1; }
    ports[$3]="$port"
}

# The server's time now: every user's last sync for the polls that find nothing new.
server_now() { # port, tokens file
    local token
    token="$(head -1 "$2" | cut -f2)"
    curl -s -X POST -H "Authorization: Bearer $token" \
        --data "action=check_all_updates&user_id=1&last_sync=2100-01-01%2000:00:00" \
        "http://127.0.0.1:$1/api.sync.php" | python3 -c 'import json,sys; print(json.load(sys.stdin)["server_time"])'
}

# Runs wrk against each of the first N servers at once and records the sum of their rates.
run_wrk() { # label, build index, backend, process count, mode, since
    local label="$1" b="$2" backend="$3" n="$4" mode="$5" since="$6" i
    local tokens="$work/tokens-$b-$backend.tsv" wrk_pids=()
    for ((i = 0; i < n; i++)); do
        # The second load starts a quarter of the users further on, so both do not edit the
        # same shares in step.
        taskset -c "${wrk_cpus[$i]}" wrk -t2 -c50 -d"$duration" --latency -s "$here/load.lua" \
            "http://127.0.0.1:${ports[$i]}/api.sync.php" -- "$tokens" "$mode" "$since" \
            $((i * 250)) >"$work/wrk-$i.txt" &
        wrk_pids+=($!)
    done
    for i in "${wrk_pids[@]}"; do wait "$i"; done
    python3 - "$label" "$backend" "$n" "$mode" "$work"/wrk-[0-$((n - 1))].txt <<'EOF' | tee -a "$work/results.tsv"
import re, sys
label, backend, n, mode, files = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5:]
rate = errors = 0.0
p50 = 0.0
for name in files:
    line = next(l for l in open(name) if l.startswith("RESULT"))
    fields = dict(re.findall(r"(\S+)=(\S+)", line))
    rate += float(fields["req/s"])
    p50 = max(p50, float(fields["p50"].rstrip("ms")))
    errors += int(fields["errors"]) + int(fields["socket_errors"])
print(f"{label}\t{backend}\t{n}\t{mode}\t{rate:.0f}\t{p50:.2f}\t{errors:.0f}")
EOF
}

[[ " $backends " == *" postgresql "* ]] && start_postgres
for b in "${!builds[@]}"; do
    for backend in $backends; do
        [[ $backend == postgresql ]] && "${as_pg[@]}" "$pg_bin/createdb" -h 127.0.0.1 -p "$pg_port" -U postgres "bench_$b"
        "${builds[$b]}/bin/quorvel-server-seed" --db "$(db_of "$b" "$backend")" \
            --out "$work/tokens-$b-$backend.tsv" --users 1000 --shares 10000 \
            >"$work/since-$b-$backend.txt"
        # Statistics as a database in service has them, not the planner's guesses for new tables.
        if [[ $backend == postgresql ]]; then
            psql -q -h 127.0.0.1 -p "$pg_port" -U postgres -d "bench_$b" -c "VACUUM ANALYZE"
        else
            python3 -c 'import sqlite3, sys; c = sqlite3.connect(sys.argv[1]); c.execute("ANALYZE"); c.commit(); c.close()' "$(db_of "$b" "$backend")"
        fi
    done
done

ports=()
echo "== 1,000 users, 10,000 shares; servers on CPUs ${server_cpus[*]}, wrk on ${wrk_cpus[*]}; $threads threads; $duration each, $runs rounds"
echo -e "build\tbackend\tprocesses\tmode\treq/s\tp50_ms\terrors"
for round in $(seq "$runs"); do
    for b in "${!builds[@]}"; do
        # Every other round starts with the other backend.
        order="$backends"
        [[ $((round % 2)) -eq 0 ]] && order="$(echo "$backends" | tr ' ' '\n' | tac | tr '\n' ' ')"
        for backend in $order; do
            label="${labels[$b]}"
            for n in $processes; do
                for ((i = ${#server_pids[@]}; i < n; i++)); do start_server "$b" "$backend" "$i"; done
                for mode in $modes; do
                    since="$(cat "$work/since-$b-$backend.txt")"
                    [[ $mode == empty ]] && since="$(server_now "${ports[0]}" "$work/tokens-$b-$backend.tsv")"
                    run_wrk "$label" "$b" "$backend" "$n" "$mode" "$since"
                done
            done
            stop_servers
        done
    done
done

echo
echo "== medians of $runs rounds: req/s (p50 ms); pg/sqlite is the ratio of the medians"
python3 - "$work/results.tsv" <<'EOF'
import statistics, sys
from collections import defaultdict
runs = defaultdict(list)
errors = defaultdict(int)
order = []
for line in open(sys.argv[1]):
    label, backend, n, mode, rate, p50, err = line.rstrip("\n").split("\t")
    key = (label, mode, n)
    if key not in order:
        order.append(key)
    runs[key + (backend,)].append((float(rate), float(p50)))
    errors[key + (backend,)] += int(err)
def cell(key):
    values = runs.get(key)
    if not values:
        return "-"
    rate = statistics.median(v[0] for v in values)
    p50 = statistics.median(v[1] for v in values)
    text = f"{rate:.0f} ({p50:.1f} ms)"
    return text + (f" {errors[key]} errors" if errors[key] else "")
print(f"{'build':<24} {'mode':<7} {'procs':>5}  {'sqlite':>22}  {'postgresql':>22}  {'pg/sqlite':>9}")
for label, mode, n in order:
    s = runs.get((label, mode, n, "sqlite"))
    p = runs.get((label, mode, n, "postgresql"))
    ratio = "-"
    if s and p:
        ratio = f"{statistics.median(v[0] for v in p) / statistics.median(v[0] for v in s):.2f}"
    print(f"{label:<24} {mode:<7} {n:>5}  {cell((label, mode, n, 'sqlite')):>22}  "
          f"{cell((label, mode, n, 'postgresql')):>22}  {ratio:>9}")
EOF
