#!/usr/bin/env bash
# fetchmoor-fetch refuses an output path that already exists and leaves it as it was: a
# device, a pipe, a symbolic link, a directory or a file is never removed or written.
# Usage: output_path_test.sh FETCHMOOR_FETCH
set -uo pipefail
fetch=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
# Port 0 cannot be connected to: a tool that went ahead would fail at once, reaching nobody.
url=http://127.0.0.1:0/file.bin
echo kept >"$dir/file"
mkfifo "$dir/fifo"
ln -s file "$dir/link"
mkdir "$dir/folder"
cases=(fifo link folder file)
# A copy of /dev/null where this user may make devices (root, outside a user namespace).
if mknod "$dir/null" c 1 3 2>/dev/null; then cases+=(null); fi
fail=0
for name in "${cases[@]}"; do
    path=$dir/$name
    before=$(stat -c '%F %i %s' "$path")
    err=$(timeout 30 "$fetch" "$url" "$path" 2>&1 >/dev/null)
    rc=$?
    after=$(stat -c '%F %i %s' "$path" 2>/dev/null || echo gone)
    if [ "$rc" -ne 2 ] || [ "$before" != "$after" ] || ! grep -q "already exists" <<<"$err"; then
        echo "FAIL $name: exit $rc, before '$before', after '$after', message '$err'"
        fail=1
    fi
done
[ "$(cat "$dir/file")" = kept ] || { echo "FAIL: the file was changed"; fail=1; }
exit $fail
