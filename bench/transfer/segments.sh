#!/usr/bin/env bash
# Segmented downloads against aria2c: a file from a local nginx that limits each connection
# (limit_rate, as mirrors and CDNs do), fetched by fetchmoor-fetch --connections N and by
# `aria2c -x N -s N` for N = 1, 4, 8, 16, in interleaved rounds; prints medians, the ratio to
# aria2 and the speed-up over one connection.
#
# Usage: bench/transfer/segments.sh [BUILD_DIR] [SIZE_MIB] [ROUNDS] [RATE]
#   SIZE_MIB  the file (default 256); ROUNDS (default 3); RATE nginx's limit_rate (default 20m)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"
build=${1:-build}
size_mib=${2:-256}
rounds=${3:-3}
rate=${4:-20m}
fetch="$build/bench/transfer/fetchmoor-fetch"
[ -x "$fetch" ] || { echo "build it first: cmake --build $build --target fetchmoor-fetch" >&2; exit 2; }
command -v aria2c >/dev/null || { echo "aria2c is missing (scripts/install-deps test)" >&2; exit 2; }
work=$(mktemp -d /dev/shm/fetchmoor-segments-XXXXXX)
trap 'stop_nginx; rm -rf "$work"' EXIT
mkdir -p "$work/www" "$work/out"
dd if=/dev/urandom of="$work/www/file.bin" bs=1M count="$size_mib" status=none
start_nginx "$work/nginx" "$work/www" "limit_rate $rate;"
url="http://127.0.0.1:$port/file.bin"
bytes=$((size_mib * 1024 * 1024))

# run TOOL N: prints the wall time in seconds
run() {
    local tool=$1 n=$2 out="$work/out/file.bin" t0 t1
    rm -f "$out" "$out.aria2"
    t0=$(date +%s.%N)
    if [ "$tool" = aria2 ]; then
        aria2c -q -x "$n" -s "$n" -k 1M --file-allocation=falloc --allow-overwrite=true \
            -d "$work/out" -o file.bin "$url"
    else
        "$fetch" --connections "$n" "$url" "$out" >/dev/null
    fi
    t1=$(date +%s.%N)
    [ "$(stat -c %s "$out")" -eq "$bytes" ] || { echo "$tool $n: wrong size" >&2; exit 1; }
    cmp -s "$out" "$work/www/file.bin" || { echo "$tool $n: the file differs" >&2; exit 1; }
    awk -v a="$t0" -v b="$t1" 'BEGIN {print b - a}'
}

declare -A times=()
for _ in $(seq "$rounds"); do
    for n in 1 4 8 16; do
        for tool in fetch aria2; do
            times[$tool$n]+="$(run "$tool" "$n") "
        done
    done
done
printf '%s MiB from nginx with limit_rate %s per connection, %s rounds, medians\n\n' \
    "$size_mib" "$rate" "$rounds"
printf '%4s %12s %12s %14s %16s\n' N fetchmoor_s aria2c_s "vs aria2c" "vs N x 1 conn"
one=$(tr ' ' '\n' <<<"${times[fetch1]}" | grep . | median)
for n in 1 4 8 16; do
    f=$(tr ' ' '\n' <<<"${times[fetch$n]}" | grep . | median)
    a=$(tr ' ' '\n' <<<"${times[aria2$n]}" | grep . | median)
    awk -v n="$n" -v f="$f" -v a="$a" -v one="$one" -v s="$size_mib" 'BEGIN {
        printf "%4d %8.2f (%4.0f MiB/s) %6.2f (%4.0f MiB/s) %8.2fx %12.2fx\n", n, f, s / f, a, s / a, a / f, (one / f) / n }'
done
echo
echo "vs aria2c: aria2c's time / Fetchmoor's (>= 1: Fetchmoor as fast or faster)."
echo "vs N x 1 conn: the speed-up over one connection divided by N (1.0: every connection"
echo "adds a full connection's rate)."
