# Shared by the transfer benchmarks: a private nginx on a free loopback port, and medians.
# Source it, then: start_nginx WORKDIR ROOT [EXTRA_SERVER_LINES] [LISTEN_ADDRESS] [SSL_CERT SSL_KEY]
# It sets nginx_pid and port; stop_nginx ends it.

median() { sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

start_nginx() {
    local work=$1 root=$2 extra=${3:-} address=${4:-127.0.0.1} cert=${5:-} key=${6:-}
    local user_line="" ssl="" scheme=http started=
    [ "$(id -u)" -eq 0 ] && user_line="user root;"
    if [ -n "$cert" ]; then
        ssl="ssl; ssl_certificate $cert; ssl_certificate_key $key; ssl_session_cache shared:s:1m"
        scheme=https
    fi
    command -v nginx >/dev/null || PATH=$PATH:/usr/sbin
    mkdir -p "$work"
    # A free port, found by trying: a random one that nothing answers on, and another when
    # nginx cannot listen on it after all (taken in between).
    for _ in $(seq 20); do
        port=$((20000 + RANDOM % 30000))
        (exec 3<>"/dev/tcp/$address/$port") 2>/dev/null && continue
        cat > "$work/nginx.conf" <<CONF
$user_line
worker_processes 1;
daemon off;
pid $work/nginx.pid;
error_log $work/error.log;
events { worker_connections 256; }
http {
    access_log off;
    sendfile on;
    keepalive_requests 100000;
    client_body_temp_path $work;
    proxy_temp_path $work;
    fastcgi_temp_path $work;
    uwsgi_temp_path $work;
    scgi_temp_path $work;
    server {
        listen $address:$port ${ssl:+$ssl};
        root $root;
        $extra
    }
}
CONF
        ${NGINX_PREFIX:-} nginx -p "$work" -c "$work/nginx.conf" &
        nginx_pid=$!
        for _ in $(seq 100); do
            ${NGINX_PREFIX:-} curl -skfI "$scheme://$address:$port/" -o /dev/null 2>/dev/null && { started=1; break; }
            ${NGINX_PREFIX:-} curl -sk "$scheme://$address:$port/" -o /dev/null 2>/dev/null && { started=1; break; }
            kill -0 "$nginx_pid" 2>/dev/null || break
            sleep 0.1
        done
        [ -n "$started" ] && return 0
        kill "$nginx_pid" 2>/dev/null || true
        wait "$nginx_pid" 2>/dev/null || true
        nginx_pid=
    done
    echo "nginx did not start" >&2
    cat "$work/error.log" >&2
    return 1
}

stop_nginx() {
    [ -n "${nginx_pid:-}" ] && kill "$nginx_pid" 2>/dev/null && wait "$nginx_pid" 2>/dev/null
    nginx_pid=
}
