#!/usr/bin/env bash
# The global speed limit over several downloads: fetchmoor-fetch runs DOWNLOADS downloads at
# once (4 connections each) from a local nginx under one global limit, stops them after
# SECONDS and prints the rate they reached against the limit.
#
# Usage: bench/transfer/global_limit.sh [BUILD_DIR] [LIMIT_BYTES_PER_S] [DOWNLOADS] [SECONDS]
#   defaults: build, 10000000 (10 MB/s), 4, 30
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"
build=${1:-build}
limit=${2:-10000000}
downloads=${3:-4}
seconds=${4:-30}
fetch="$build/bench/transfer/fetchmoor-fetch"
[ -x "$fetch" ] || { echo "build it first: cmake --build $build --target fetchmoor-fetch" >&2; exit 2; }
work=$(mktemp -d /dev/shm/fetchmoor-limit-XXXXXX)
trap 'stop_nginx; rm -rf "$work"' EXIT
mkdir -p "$work/www" "$work/out"
# Each file is larger than the whole limit allows in the time: none ends early.
size_mib=$(( limit * seconds / 1048576 + 64 ))
dd if=/dev/urandom of="$work/www/file.bin" bs=1M count="$size_mib" status=none
start_nginx "$work/nginx" "$work/www"
args=()
for i in $(seq "$downloads"); do
    args+=("http://127.0.0.1:$port/file.bin?$i" "$work/out/f$i.bin")
done
out=$("$fetch" --connections 4 --limit "$limit" --duration "$seconds" "${args[@]}")
bytes=$(awk '{print $1}' <<<"$out")
took=$(awk '{print $4}' <<<"$out")
awk -v b="$bytes" -v t="$took" -v l="$limit" -v n="$downloads" 'BEGIN {
    r = b / t
    printf "%d downloads under a global limit of %.1f MB/s for %.1f s: %.2f MB/s, %.1f %% of the limit (off by %.1f %%)\n",
        n, l / 1e6, t, r / 1e6, 100 * r / l, 100 * (r > l ? r - l : l - r) / l }'
