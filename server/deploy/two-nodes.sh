#!/usr/bin/env bash
# Two quorvel-server processes on one PostgreSQL database behind nginx, which terminates TLS:
# the shape of a deployment beyond one machine, started on this one.
#
#   server/deploy/two-nodes.sh start DIR [BIN_DIR]   prints KEY=VALUE lines (URL, CA, DB, pids)
#   server/deploy/two-nodes.sh stop DIR
#
# DIR holds everything: the certificate authority and the server's certificate, the database
# cluster, the nginx configuration and every log. Ports are picked free on 127.0.0.1. PostgreSQL
# and nginx come from Debian (postgresql, nginx); as root, PostgreSQL runs as the postgres user.
set -euo pipefail

command="${1:-}"
dir="${2:-}"
[[ -n "$command" && -n "$dir" ]] || { echo "usage: $0 start|stop DIR [BIN_DIR]" >&2; exit 2; }
root="$(cd "$(dirname "$0")/../.." && pwd)"
bin="${3:-$root/build/bin}"
pg_bin=/usr/lib/postgresql/15/bin

as_postgres() {
    if [[ $(id -u) -eq 0 ]]; then runuser -u postgres -- "$@"; else "$@"; fi
}

free_port() {
    python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()'
}

wait_for_port() {
    for _ in $(seq 300); do
        (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null && return 0
        sleep 0.1
    done
    echo "nothing listens on port $1" >&2
    return 1
}

stop_all() {
    [[ -f "$dir/nginx.pid" ]] && kill "$(cat "$dir/nginx.pid")" 2>/dev/null || true
    for pid_file in "$dir"/server-*.pid; do
        [[ -f "$pid_file" ]] && kill "$(cat "$pid_file")" 2>/dev/null || true
    done
    [[ -d "$dir/pg/data" ]] && as_postgres "$pg_bin/pg_ctl" -D "$dir/pg/data" -m fast -w stop >/dev/null 2>&1 || true
    rm -f "$dir"/server-*.pid
}

case "$command" in
stop)
    stop_all
    exit 0
    ;;
start) ;;
*)
    echo "unknown command: $command" >&2
    exit 2
    ;;
esac

mkdir -p "$dir"
dir="$(cd "$dir" && pwd)"

# TLS: a certificate authority of our own signs the certificate for 127.0.0.1.
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Quorvel test CA" \
    -keyout "$dir/ca.key" -out "$dir/ca.pem" >/dev/null 2>&1
openssl req -newkey rsa:2048 -nodes -subj "/CN=127.0.0.1" \
    -keyout "$dir/server.key" -out "$dir/server.csr" >/dev/null 2>&1
printf 'subjectAltName=IP:127.0.0.1,DNS:localhost\n' >"$dir/san.ext"
openssl x509 -req -in "$dir/server.csr" -CA "$dir/ca.pem" -CAkey "$dir/ca.key" -CAcreateserial \
    -days 2 -extfile "$dir/san.ext" -out "$dir/server.pem" >/dev/null 2>&1

# One PostgreSQL cluster, reachable by the postgres user when running as root.
mkdir -p "$dir/pg"
if [[ $(id -u) -eq 0 ]]; then
    chmod 755 "$dir"
    chown postgres:postgres "$dir/pg"
fi
as_postgres "$pg_bin/initdb" -D "$dir/pg/data" -U postgres --auth=trust -E UTF8 --no-sync >/dev/null
# A free port can be taken by another program before PostgreSQL binds it: try a few.
pg_started=""
for _ in 1 2 3 4 5; do
    pg_port="$(free_port)"
    if as_postgres "$pg_bin/pg_ctl" -D "$dir/pg/data" -l "$dir/pg/log" \
        -o "-p $pg_port -k $dir/pg -c listen_addresses=127.0.0.1 -c max_connections=200" \
        -w start >/dev/null; then
        pg_started=1
        break
    fi
done
if [[ -z "$pg_started" ]]; then
    echo "PostgreSQL did not start; its log:" >&2
    cat "$dir/pg/log" >&2
    exit 1
fi
as_postgres "$pg_bin/createdb" -h 127.0.0.1 -p "$pg_port" -U postgres quorvel
db="postgresql://postgres@127.0.0.1:$pg_port/quorvel"

# Two server processes on that database; nginx is their only client, so it is trusted to name
# the real client in X-Real-IP (sign-in limits count per client, not per proxy).
front_port="$(free_port)"
upstreams=""
for n in 1 2; do
    port="$(free_port)"
    "$bin/quorvel-server" --listen "127.0.0.1:$port" --db "$db" --trusted-proxy 127.0.0.1 \
        --site-url "https://127.0.0.1:$front_port/site" >"$dir/server-$n.log" 2>&1 &
    echo $! >"$dir/server-$n.pid"
    wait_for_port "$port"
    upstreams+="        server 127.0.0.1:$port max_fails=1 fail_timeout=60s;"$'\n'
done

mkdir -p "$dir/nginx-temp"
user_line=""
[[ $(id -u) -eq 0 ]] && user_line="user root;"
cat >"$dir/nginx.conf" <<CONF
$user_line
worker_processes 1;
pid $dir/nginx.pid;
error_log $dir/nginx-error.log warn;
events { worker_connections 1024; }
http {
    access_log off;
    client_body_temp_path $dir/nginx-temp/body;
    proxy_temp_path $dir/nginx-temp/proxy;
    fastcgi_temp_path $dir/nginx-temp/fastcgi;
    uwsgi_temp_path $dir/nginx-temp/uwsgi;
    scgi_temp_path $dir/nginx-temp/scgi;
    client_max_body_size 16m;
    upstream quorvel {
$upstreams    }
    server {
        listen 127.0.0.1:$front_port ssl;
        ssl_certificate $dir/server.pem;
        ssl_certificate_key $dir/server.key;
        location / {
            # A fresh connection per request: a node that died is then refused at connect,
            # before the request is sent, and nginx may hand even a POST to the other node.
            # (With kept-alive connections a POST on a dead one would come back as 502.)
            proxy_pass http://quorvel;
            proxy_set_header Host \$host;
            proxy_set_header X-Real-IP \$remote_addr;
            # A request that never reached a node that died goes to the other one.
            proxy_next_upstream error timeout;
            proxy_connect_timeout 2s;
        }
    }
}
CONF
nginx -c "$dir/nginx.conf" -p "$dir" -e "$dir/nginx-error.log"
wait_for_port "$front_port"

echo "URL=https://127.0.0.1:$front_port"
echo "CA=$dir/ca.pem"
echo "DB=$db"
echo "SERVER1_PID=$(cat "$dir/server-1.pid")"
echo "SERVER2_PID=$(cat "$dir/server-2.pid")"
