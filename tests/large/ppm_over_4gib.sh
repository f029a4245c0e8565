#!/bin/bash
# A forced-PPMd entry of more than 4 GiB through `quz a -mc`, `quz l` and `quz t`:
# the writer must stream it (it once held the whole entry and aborted), stay within
# its model and a few buffers, and the entry must test clean. The input is sparse
# (zeros with marks at its start, past 2 GiB, past 4 GiB and at its end) and packs
# to a few MB, so only the time is large: about two passes of PPMd over 4 GiB.
# Not part of the default test run.
# Args: quz command, work directory.
set -u
QUZ=$1
WORK=$(mktemp -d "${2:-/tmp}/quz_large_ppm.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
trap 'exit 1' INT TERM HUP
fail() { echo "FAIL: $*" >&2; exit 1; }
cd "$WORK" || exit 1
size=${QUZ_LARGE_SIZE:-$(( (4 << 30) + (300 << 20) + 7 ))}

mkdir in
truncate -s "$size" in/big.bin
mark() { printf '%s' "$2" | dd of=in/big.bin bs=1 seek="$1" conv=notrunc status=none; }
mark 0 HEAD
[ "$size" -gt $(( 2 << 30 )) ] && mark $(( (2 << 30) + 3 )) PAST2G
[ "$size" -gt $(( 4 << 30 )) ] && mark $(( (4 << 30) + 5 )) PAST4G
mark $(( size - 4 )) TAIL

# Model of 8 MB: the writer's peak memory must stay near it, far below the entry.
limit_kib=$(( 64 << 10 ))
( cd in && /usr/bin/time -f '%M' -o ../rss "$QUZ" a -mc4:8 ../big.quz big.bin ) > add.log 2>&1 \
  || { cat add.log; fail "quz a -mc4:8 exited $?"; }
rss=$(tail -n 1 rss)
[ "$rss" -le "$limit_kib" ] || fail "quz a took $rss KiB at its peak (limit $limit_kib KiB)"
"$QUZ" l big.quz < /dev/null > list.log 2>&1 || { cat list.log; fail "quz l exited $?"; }
grep -q "$(printf "%'d" "$size" 2>/dev/null)\|$size" list.log || { cat list.log; fail "size $size not listed"; }
"$QUZ" t big.quz < /dev/null > test.log 2>&1 || { cat test.log; fail "quz t exited $?"; }
echo "ppm_over_4gib: ok ($size bytes, archive $(stat -c %s big.quz) bytes, writer peak $rss KiB)"
