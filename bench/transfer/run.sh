#!/usr/bin/env bash
# Transfer benchmark: downloads a file from a local nginx with `curl -o` and with
# fetchmoor-fetch (the program's transfer engine), to a disk directory and to /dev/shm.
#
# Usage: bench/transfer/run.sh [BUILD_DIR] [SIZE_MIB] [RUNS]
#   BUILD_DIR  the build directory holding bench/transfer/fetchmoor-fetch (default: build)
#   SIZE_MIB   size of the served file (default 1024)
#   RUNS       downloads per tool and target (default 3)
#   BENCH_DISK_DIR  the disk directory to write to (default: BUILD_DIR/bench-transfer)
#   CONNECTIONS     fetchmoor-fetch's connections per download (default 4, as the program's)
#
# Prints, per target, the median wall time, throughput, CPU time (user+system) and peak
# memory of each tool and the ratios fetchmoor-fetch / curl, also against curl followed by
# `sync -d` of its file (fetchmoor-fetch syncs its file before it calls it complete, curl never
# does: this is the same promise on both sides); then the physical limits of the
# same run (single-stream loopback HTTP read into /dev/null, sequential write speed of each
# target with dd) and a sweep of receive buffer sizes.
set -euo pipefail

build=${1:-build}
size_mib=${2:-1024}
runs=${3:-3}
fetch="$build/bench/transfer/fetchmoor-fetch"
[ -x "$fetch" ] || { echo "build it first: cmake --build $build --target fetchmoor-fetch" >&2; exit 2; }
command -v nginx >/dev/null || PATH=$PATH:/usr/sbin
command -v nginx >/dev/null || { echo "nginx is missing (scripts/install-deps test)" >&2; exit 2; }
disk=${BENCH_DISK_DIR:-$build/bench-transfer}
mkdir -p "$disk"
disk=$(cd "$disk" && pwd)
work=$(mktemp -d /dev/shm/fetchmoor-bench-XXXXXX)
nginx_pid=
cleanup() {
    [ -n "$nginx_pid" ] && kill "$nginx_pid" 2>/dev/null && wait "$nginx_pid" 2>/dev/null
    rm -rf "$work" "$disk"/target.bin "$disk"/dd.bin
}
trap cleanup EXIT

command -v curl >/dev/null || { echo "curl is missing (scripts/install-deps test)" >&2; exit 2; }
[ -x /usr/bin/time ] || { echo "/usr/bin/time is missing (scripts/install-deps test)" >&2; exit 2; }
mkdir -p "$work/www" "$work/nginx" "$work/shm"
dd if=/dev/urandom of="$work/www/file.bin" bs=1M count="$size_mib" status=none
user_line=""
[ "$(id -u)" -eq 0 ] && user_line="user root;"
write_conf() {
cat > "$work/nginx/nginx.conf" <<CONF
$user_line
worker_processes 1;
daemon off;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log;
events { worker_connections 64; }
http {
    access_log off;
    sendfile on;
    client_body_temp_path $work/nginx;
    proxy_temp_path $work/nginx;
    fastcgi_temp_path $work/nginx;
    uwsgi_temp_path $work/nginx;
    scgi_temp_path $work/nginx;
    server {
        listen 127.0.0.1:$port;
        root $work/www;
    }
}
CONF
}
# A free port, found by trying: a random one that nothing answers on, and another when nginx
# cannot listen on it after all (taken in between).
started=
for _ in $(seq 20); do
    port=$((20000 + RANDOM % 30000))
    (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && continue
    write_conf
    nginx -p "$work/nginx" -c "$work/nginx/nginx.conf" &
    nginx_pid=$!
    url="http://127.0.0.1:$port/file.bin"
    for _ in $(seq 100); do
        curl -sfI "$url" >/dev/null 2>&1 && { started=1; break; }
        kill -0 "$nginx_pid" 2>/dev/null || break
        sleep 0.1
    done
    [ -n "$started" ] && break
    kill "$nginx_pid" 2>/dev/null || true
    wait "$nginx_pid" 2>/dev/null || true
    nginx_pid=
done
[ -n "$started" ] || { echo "nginx did not start"; cat "$work/nginx/error.log"; exit 1; }
cat "$work/www/file.bin" >/dev/null  # into the page cache before the first timed run

bytes=$((size_mib * 1024 * 1024))
median() { sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

# measure TOOL TARGET: prints "wall cpu maxrss_kib"
measure() {
    local tool=$1 target=$2 out
    rm -f "$target"; sync
    if [ "$tool" = curl ]; then
        out=$( { /usr/bin/time -f '%e %U %S %M' curl -s -o "$target" "$url"; } 2>&1 )
    elif [ "$tool" = curlsync ]; then
        # curl leaves its bytes in the page cache; fetchmoor-fetch ends with them on disk
        # (it syncs before it calls the file complete). This is curl with the same promise.
        out=$( { /usr/bin/time -f '%e %U %S %M' sh -c 'curl -s -o "$1" "$2" && sync -d "$1"' sh "$target" "$url"; } 2>&1 )
    else
        out=$( { /usr/bin/time -f '%e %U %S %M' "$fetch" --connections "${CONNECTIONS:-4}" "${@:3}" "$url" "$target" >/dev/null; } 2>&1 )
    fi
    local got; got=$(stat -c %s "$target")
    [ "$got" -eq "$bytes" ] || { echo "$tool wrote $got of $bytes bytes" >&2; exit 1; }
    echo "$out" | tail -1 | awk '{print $1, $2 + $3, $4}'
}

printf '%s MiB from nginx on 127.0.0.1:%s, %s runs each, medians\n\n' "$size_mib" "$port" "$runs"
printf '%-9s %-16s %8s %9s %8s %11s\n' target tool wall_s MiB/s cpu_s maxrss_KiB
for target_dir in "$disk" "$work/shm"; do
    name=disk; [ "$target_dir" = "$work/shm" ] && name=/dev/shm
    declare -A wall=() cpu=() rss=()
    for _ in $(seq "$runs"); do
        for tool in curl curlsync fetch; do
            read -r w c m < <(measure "$tool" "$target_dir/target.bin")
            wall[$tool]+="$w "; cpu[$tool]+="$c "; rss[$tool]+="$m "
        done
    done
    for tool in curl curlsync fetch; do
        w=$(tr ' ' '\n' <<<"${wall[$tool]}" | grep . | median)
        c=$(tr ' ' '\n' <<<"${cpu[$tool]}" | grep . | median)
        m=$(tr ' ' '\n' <<<"${rss[$tool]}" | grep . | median)
        label=curl; [ "$tool" = fetch ] && label=fetchmoor-fetch
        [ "$tool" = curlsync ] && label="curl + sync -d"
        printf '%-9s %-16s %8.2f %9.0f %8.2f %11s\n' "$name" "$label" "$w" \
            "$(awk -v w="$w" -v s="$size_mib" 'BEGIN {print s / w}')" "$c" "$m"
        eval "med_${tool}_w=$w med_${tool}_c=$c"
    done
    awk -v cw="$med_curl_w" -v fw="$med_fetch_w" -v cc="$med_curl_c" -v fc="$med_fetch_c" -v n="$name" \
        'BEGIN {printf "%-9s throughput fetchmoor/curl = %.2fx   cpu time fetchmoor/curl = %.2fx\n", n, cw / fw, (cc > 0 ? fc / cc : 0)}'
    awk -v sw="$med_curlsync_w" -v fw="$med_fetch_w" -v n="$name" \
        'BEGIN {printf "%-9s throughput fetchmoor/(curl + sync -d) = %.2fx (both with the bytes on disk)\n\n", n, sw / fw}'
    [ "$name" = disk ] && med_disk_fetch_w=$med_fetch_w
    rm -f "$target_dir/target.bin"
done

echo "physical limits (same run):"
lo=$(for _ in $(seq "$runs"); do curl -s -o /dev/null -w '%{speed_download}\n' "$url"; done | median)
awk -v b="$lo" 'BEGIN {printf "  loopback TCP, one stream, HTTP read into /dev/null: %.0f MiB/s\n", b / 1048576}'
for target_dir in "$disk" "$work/shm"; do
    name=disk; [ "$target_dir" = "$work/shm" ] && name=/dev/shm
    w=$(for _ in $(seq "$runs"); do
        rm -f "$target_dir/dd.bin"; sync
        /usr/bin/time -f '%e' dd if=/dev/zero of="$target_dir/dd.bin" bs=1M count="$size_mib" status=none 2>&1 | tail -1
    done | median)
    rm -f "$target_dir/dd.bin"
    awk -v w="$w" -v s="$size_mib" -v n="$name" 'BEGIN {printf "  sequential write, dd bs=1M to %s (page cache, no fsync): %.0f MiB/s\n", n, s / w}'
done
# What the disk takes with the bytes on it: a download that vouches for its file can go no
# faster than this, nor than the loopback above; curl's own figure is neither.
w=$(for _ in $(seq "$runs"); do
    rm -f "$disk/dd.bin"; sync
    /usr/bin/time -f '%e' dd if=/dev/zero of="$disk/dd.bin" bs=1M count="$size_mib" conv=fdatasync status=none 2>&1 | tail -1
done | median)
rm -f "$disk/dd.bin"
durable_mibs=$(awk -v w="$w" -v s="$size_mib" 'BEGIN {printf "%.0f", s / w}')
echo "  sequential write, dd bs=1M conv=fdatasync to disk (bytes on disk): $durable_mibs MiB/s"
awk -v s="$size_mib" -v fw="$med_disk_fetch_w" -v d="$durable_mibs" -v l="$lo" \
    'BEGIN {lim = d < l / 1048576 ? d : l / 1048576;
            printf "  fetchmoor-fetch to disk at %.2fx the lower of these two limits (%.0f MiB/s)\n", (s / fw) / lim, lim}'

echo
echo "receive buffer sweep, fetchmoor-fetch to /dev/shm (median wall s, MiB/s, cpu s):"
for buf in 131072 262144 524288; do
    ws=""; cs=""
    for _ in $(seq "$runs"); do
        read -r w c m < <(measure fetch "$work/shm/target.bin" --buffer "$buf")
        ws+="$w "; cs+="$c "
    done
    w=$(tr ' ' '\n' <<<"$ws" | grep . | median); c=$(tr ' ' '\n' <<<"$cs" | grep . | median)
    awk -v b="$buf" -v w="$w" -v c="$c" -v s="$size_mib" 'BEGIN {printf "  %4d KiB  %6.2f s  %6.0f MiB/s  cpu %.2f s\n", b / 1024, w, s / w, c}'
done
