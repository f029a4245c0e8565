#!/bin/bash
# A stored entry of more than 4 GiB through `quz a -m0`, `quz l` and `quz x`
# (which checks the CRC as `quz t` would): sizes, offsets and the CRC of an entry past the reach of 32 bits, for
# the 32-bit build, where size_t and long are 32 bits wide.
# The input is sparse, with marks at its start, past 2 GiB, past 4 GiB and at its
# end, so that an offset cut to 32 bits reads or writes the wrong place. The
# archive and the output take the full size for a moment each: holes are punched
# in the archive before the output is written, and everything is deleted at the
# end. In memory (/dev/shm) when it and the free memory have room for that, which
# spares the disk 9 GB of writes; otherwise in the given folder. Exit 77
# (skipped) when neither has room.
# Args: quz command, work directory.
set -u
QUZ=$1
base=${2:-/tmp}
size=$(( (4 << 30) + (3 << 20) + 7 ))
need_kib=$(( size / 1024 + (512 << 10) ))  # one full copy and some room
free_kib() { df -Pk "$1" 2>/dev/null | awk 'NR == 2 { print $4 }'; }
memory_kib=$(awk '/^MemAvailable:/ { print $2 }' /proc/meminfo 2>/dev/null)
if [ -d /dev/shm ] && [ "$(free_kib /dev/shm || echo 0)" -ge "$need_kib" ] &&
   [ "${memory_kib:-0}" -ge $(( need_kib * 2 )) ]; then
  base=/dev/shm
fi
free=$(free_kib "$base")
if [ "${free:-0}" -lt "$need_kib" ]; then
  echo "SKIP: $((${free:-0} >> 20)) GiB free in $base, $((need_kib >> 20)) GiB needed"
  exit 77
fi
WORK=$(mktemp -d "$base/quz_large.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
trap 'exit 1' INT TERM HUP  # a timeout must not leave gigabytes behind
fail() { echo "FAIL: $*" >&2; exit 1; }
cd "$WORK" || exit 1
sparse() { fallocate --dig-holes "$1" 2>/dev/null || true; }

mkdir in
truncate -s "$size" in/big.bin
mark() { printf '%s' "$2" | dd of=in/big.bin bs=1 seek="$1" conv=notrunc status=none; }
mark 0 HEAD
mark $(( (2 << 30) + 3 )) PAST2G
mark $(( (4 << 30) + 5 )) PAST4G
mark $(( size - 4 )) TAIL

t0=$(date +%s)
( cd in && "$QUZ" a -m0 ../big.quz big.bin ) > add.log 2>&1 || { cat add.log; fail "quz a exited $?"; }
sparse big.quz
archive_size=$(stat -c %s big.quz)
[ "$archive_size" -gt "$size" ] || fail "archive of $archive_size bytes for $size bytes stored"
"$QUZ" l big.quz < /dev/null > list.log 2>&1 || { cat list.log; fail "quz l exited $?"; }
# The size column, with or without thousands separators.
tr -d ',.' < list.log | grep -q "$size" || { cat list.log; fail "listing lacks the size $size"; }
t2=$(date +%s)
"$QUZ" x -o out big.quz < /dev/null > x.log 2>&1 || { cat x.log; fail "quz x exited $?"; }
t3=$(date +%s)
[ "$(stat -c %s out/big.bin)" = "$size" ] || fail "extracted size $(stat -c %s out/big.bin), not $size"
cmp in/big.bin out/big.bin || fail "extracted data differs"
echo "in $base: a+l $((t2 - t0)) s, x $((t3 - t2)) s, cmp $(( $(date +%s) - t3 )) s"
