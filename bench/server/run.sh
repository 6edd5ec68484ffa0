#!/usr/bin/env bash
# Server benchmark: seeds 1,000 users and 10,000 shares, starts quorvel-server pinned to two
# cores and drives it with wrk (2 threads, 50 connections): polls with nothing changed, polls
# that list the user's 10 shares, and update_shared_widget; on SQLite and on PostgreSQL.
#
#   bench/server/run.sh [BUILD_DIR]
#   DURATION=10s SERVER_CPUS=0,1 WRK_CPUS=2,3 BACKENDS="sqlite postgresql" bench/server/run.sh
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build="${1:-$here/../../build}"
server="$build/bin/quorvel-server"
seed="$build/bin/quorvel-server-seed"
duration="${DURATION:-10s}"
server_cpus="${SERVER_CPUS:-0,1}"
wrk_cpus="${WRK_CPUS:-2,3}"
backends="${BACKENDS:-sqlite postgresql}"
threads="${THREADS:-8}"
pg_bin=/usr/lib/postgresql/15/bin

for tool in "$server" "$seed"; do
    [[ -x "$tool" ]] || { echo "missing $tool: build first" >&2; exit 1; }
done
command -v wrk >/dev/null || { echo "wrk is not installed" >&2; exit 1; }

work="$(mktemp -d /tmp/quorvel-bench.XXXXXX)"
server_pid=""
pg_data=""
as_pg=()
[[ $(id -u) -eq 0 ]] && as_pg=(runuser -u postgres --)

cleanup() {
    [[ -n "$server_pid" ]] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null || true
    [[ -n "$pg_data" ]] && "${as_pg[@]}" "$pg_bin/pg_ctl" -D "$pg_data" -m fast -w stop >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap cleanup EXIT

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

start_postgres() {
    [[ -x "$pg_bin/initdb" ]] || { echo "PostgreSQL 15 is not installed" >&2; exit 1; }
    mkdir -p "$work/pg"
    [[ $(id -u) -eq 0 ]] && chown postgres "$work" "$work/pg"
    pg_data="$work/pg/data"
    local port
    port="$(free_port)"
    (cd "$work/pg" && "${as_pg[@]}" "$pg_bin/initdb" -D "$pg_data" -U postgres --auth=trust -E UTF8 >/dev/null)
    (cd "$work/pg" && "${as_pg[@]}" "$pg_bin/pg_ctl" -D "$pg_data" -l "$work/pg/log" -w \
        -o "-p $port -k $work/pg -c listen_addresses=127.0.0.1 -c max_connections=200 -c shared_buffers=256MB" start >/dev/null)
    db="postgresql://postgres@127.0.0.1:$port/postgres"
}

run_wrk() {
    local mode="$1" since="$2" url="http://127.0.0.1:$port/api.sync.php"
    taskset -c "$wrk_cpus" wrk -t2 -c50 -d"$duration" --latency -s "$here/load.lua" "$url" \
        -- "$work/tokens.tsv" "$mode" "$since" >"$work/wrk-$mode.txt"
    local result
    result="$(grep '^RESULT' "$work/wrk-$mode.txt")"
    echo "$backend ${result#RESULT }"
    echo "$backend ${result#RESULT }" >>"$work/summary.txt"
}

for backend in $backends; do
    case "$backend" in
        sqlite) db="$work/bench.db" ;;
        postgresql) start_postgres ;;
        *) echo "unknown backend $backend" >&2; exit 1 ;;
    esac
    list_since="$("$seed" --db "$db" --out "$work/tokens.tsv" --users 1000 --shares 10000)"
    port="$(free_port)"
    taskset -c "$server_cpus" "$server" --db "$db" --listen "127.0.0.1:$port" --threads "$threads" \
        >"$work/server-$backend.log" 2>&1 &
    server_pid=$!
    for _ in $(seq 100); do
        grep -q "listening on" "$work/server-$backend.log" && break
        sleep 0.1
    done
    grep -q "listening on" "$work/server-$backend.log" || { cat "$work/server-$backend.log"; exit 1; }

    # Nothing changes during the empty polls: the server's time now is every user's last sync.
    first_token="$(head -1 "$work/tokens.tsv" | cut -f2)"
    now="$(curl -s -X POST -H "Authorization: Bearer $first_token" \
        --data "action=check_all_updates&user_id=1&last_sync=2100-01-01%2000:00:00" \
        "http://127.0.0.1:$port/api.sync.php" | python3 -c 'import json,sys; print(json.load(sys.stdin)["server_time"])')"

    echo "== $backend: 1,000 users, 10,000 shares; server on CPUs $server_cpus, wrk on $wrk_cpus, $duration each"
    run_wrk empty "$now"
    run_wrk list "$list_since"
    run_wrk update "$now"

    kill "$server_pid"
    wait "$server_pid" || true
    server_pid=""
    if [[ -n "$pg_data" ]]; then
        "${as_pg[@]}" "$pg_bin/pg_ctl" -D "$pg_data" -m fast -w stop >/dev/null
        pg_data=""
    fi
done
echo
echo "== summary"
cat "$work/summary.txt"
