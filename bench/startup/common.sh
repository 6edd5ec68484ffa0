# Shared by the start-up benches: sourced after `work` (a scratch folder) is set.

# start_xvfb FIRST: an Xvfb of 1920x1080 on the first free display from FIRST up (the server
# itself refuses a taken one); sets xvfb_pid and exports DISPLAY.
start_xvfb() {
    local display="$1"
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
}

# start_bench_server SERVER: a quorvel-server of its own on a free port with one account
# bench@example.com; sets password, user_id, port and server_pid.
start_bench_server() {
    local server="$1"
    password="bench-password-1"
    printf '%s\n' "$password" |
        "$server" --db "$work/server.db" user add bench@example.com --name Bench --username bench \
            >"$work/user.txt"
    user_id="$(sed -n 's/^Created user \([0-9]*\).*/\1/p' "$work/user.txt")"
    port="$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
    "$server" --listen "127.0.0.1:$port" --db "$work/server.db" >"$work/server.log" 2>&1 &
    server_pid=$!
    for _ in $(seq 100); do
        (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break
        sleep 0.05
    done
}

median() { sort -n | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
