#!/usr/bin/env bash
# The cost of a round trip: 100 files of 100 KiB fetched one after another through a relay
# that adds 50 ms of round-trip time (bench/transfer/delay_proxy.py), by curl (all URLs in one
# process, so it reuses its connection) and by fetchmoor-fetch (the same URLs as a queue in one
# process), over HTTP and HTTPS, in interleaved rounds; prints the median time per file and the
# ratio fetchmoor / curl.
#
# Usage: bench/transfer/round_trips.sh [BUILD_DIR] [FILES] [ROUNDS] [RTT_MS]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"
build=${1:-build}
files=${2:-100}
rounds=${3:-3}
rtt=${4:-50}
fetch="$build/bench/transfer/fetchmoor-fetch"
[ -x "$fetch" ] || { echo "build it first: cmake --build $build --target fetchmoor-fetch" >&2; exit 2; }
work=$(mktemp -d /dev/shm/fetchmoor-rtt-XXXXXX)
proxies=()
cleanup() {
    for p in "${proxies[@]}"; do kill "$p" 2>/dev/null || true; done
    stop_nginx
    rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/www" "$work/out"
for i in $(seq "$files"); do
    dd if=/dev/urandom of="$work/www/f$i.bin" bs=1K count=100 status=none
done
openssl req -x509 -newkey rsa:2048 -nodes -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 \
    -keyout "$work/key.pem" -out "$work/cert.pem" -days 1 2>/dev/null

# relay SCHEME NGINX_PORT: starts a delaying relay in front of it; sets relay_port
relay() {
    python3 "$here/delay_proxy.py" "$work/relay-$1" 127.0.0.1 "$2" "$rtt" >/dev/null 2>&1 &
    proxies+=($!)
    for _ in $(seq 100); do [ -s "$work/relay-$1" ] && break; sleep 0.05; done
    relay_port=$(cat "$work/relay-$1")
}
start_nginx "$work/nginx-http" "$work/www"
relay http "$port"
http_port=$relay_port
http_pid=$nginx_pid
nginx_pid=
start_nginx "$work/nginx-https" "$work/www" "" 127.0.0.1 "$work/cert.pem" "$work/key.pem"
relay https "$port"
https_port=$relay_port

# run TOOL SCHEME PORT: prints the wall time in seconds for all files
run() {
    local tool=$1 scheme=$2 p=$3 t0 t1 args=()
    rm -f "$work/out"/*
    for i in $(seq "$files"); do
        if [ "$tool" = curl ]; then
            args+=("$scheme://127.0.0.1:$p/f$i.bin" -o "$work/out/f$i.bin")
        else
            args+=("$scheme://127.0.0.1:$p/f$i.bin" "$work/out/f$i.bin")
        fi
    done
    t0=$(date +%s.%N)
    if [ "$tool" = curl ]; then
        curl -sf --cacert "$work/cert.pem" "${args[@]}"
    else
        CURL_CA_BUNDLE="$work/cert.pem" "$fetch" "${args[@]}" >/dev/null
    fi
    t1=$(date +%s.%N)
    cmp -s "$work/out/f$files.bin" "$work/www/f$files.bin" || { echo "$tool $scheme: wrong file" >&2; exit 1; }
    awk -v a="$t0" -v b="$t1" 'BEGIN {print b - a}'
}

declare -A times=()
for _ in $(seq "$rounds"); do
    for scheme in http https; do
        p=$http_port; [ "$scheme" = https ] && p=$https_port
        for tool in curl fetch; do
            times[$tool$scheme]+="$(run "$tool" "$scheme" "$p") "
        done
    done
done
printf '%s files of 100 KiB one after another, %s ms round trip, %s rounds, medians\n\n' \
    "$files" "$rtt" "$rounds"
printf '%-6s %14s %18s %10s\n' scheme curl_ms/file fetchmoor_ms/file ratio
for scheme in http https; do
    c=$(tr ' ' '\n' <<<"${times[curl$scheme]}" | grep . | median)
    f=$(tr ' ' '\n' <<<"${times[fetch$scheme]}" | grep . | median)
    awk -v s="$scheme" -v c="$c" -v f="$f" -v n="$files" 'BEGIN {
        printf "%-6s %14.1f %18.1f %9.2fx\n", s, 1000 * c / n, 1000 * f / n, f / c }'
done
kill "$http_pid" 2>/dev/null || true
