#!/bin/bash
# Stored extraction of one 1 GiB entry against `cp` of the same file in the same
# run. Targets: quz x takes at most 1.3x the time of cp, and its peak resident set
# stays below 16 MB (the engine streams through fixed buffers).
# Usage: bench/stored_extract.sh PATH-TO-QUZ [WORK-DIR]   (use a Release build)
# QUZ_BENCH_SWITCHES (default -m0) are given to quz a: with "" the random file
# goes in at the default level, which must find that it does not compress and
# store it (the archive then exceeds the file by its headers only).
set -u
QUZ=$(realpath "$1")
WORK=$(mktemp -d "${2:-/tmp}/quz_bench_stored.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
cd "$WORK" || exit 1
SIZE_MB=${QUZ_BENCH_SIZE_MB:-1024}

head -c $((SIZE_MB << 20)) /dev/urandom > big.bin
SWITCHES=${QUZ_BENCH_SWITCHES--m0}
start=$(date +%s.%N)
# shellcheck disable=SC2086
"$QUZ" a $SWITCHES big.quz big.bin > /dev/null 2>&1 || { echo "quz a failed"; exit 1; }
add_wall=$(echo "$(date +%s.%N) - $start" | bc)
sync
echo "quz a ${SWITCHES:-(default level)}: ${add_wall} s wall; archive $(stat -c %s big.quz) bytes for $(stat -c %s big.bin) (+$(( $(stat -c %s big.quz) - $(stat -c %s big.bin) )))"

# Wall seconds, CPU seconds (user + system) and peak RSS (KiB) of one command.
measure() {
  /usr/bin/time -f '%e %U %S %M' -o time.txt "$@" > /dev/null 2>&1 || { echo "failed: $*"; exit 1; }
  read -r wall user system rss < time.txt
  echo "$wall $(echo "$user + $system" | bc) $rss"
}
min() { echo "if ($1 < $2) $1 else $2" | bc; }

# cp copies inside the kernel (copy_file_range) where it can; `cat >` is shown
# beside it (current coreutils copy inside the kernel there too).
# Every copy is deleted before the next command runs, so that each one writes
# into memory the previous one just gave back: in a virtual machine, page cache
# taken from memory the host has not backed lately costs several times more (a
# quz x measured with the 1 GiB copy of cat still held took 2.1 s CPU, the same
# run after deleting it 0.2 s).
best_cp=999999; best_x=999999; best_cat=999999; cpu_cp=999999; cpu_x=999999; rss_x=0
for round in 1 2 3; do
  rm -f copy.bin; rm -rf out; sync
  read -r t c _ < <(measure cp big.bin copy.bin)
  best_cp=$(min "$t" "$best_cp"); cpu_cp=$(min "$c" "$cpu_cp")
  rm -f copy.bin; sync
  read -r t _ _ < <(measure sh -c 'cat big.bin > copy.bin')
  best_cat=$(min "$t" "$best_cat")
  rm -f copy.bin; sync
  read -r t c rss < <(measure "$QUZ" x -y -o out big.quz)
  best_x=$(min "$t" "$best_x"); cpu_x=$(min "$c" "$cpu_x")
  [ "$rss" -gt "$rss_x" ] && rss_x=$rss
  cmp big.bin out/big.bin || { echo "extracted file differs"; exit 1; }
done

ratio=$(echo "scale=2; $best_x / ($best_cp + 0.001)" | bc)
echo "size:          ${SIZE_MB} MiB"
echo "load average:  $(cut -d' ' -f1-3 /proc/loadavg)"
echo "cp:            ${best_cp} s wall, ${cpu_cp} s CPU (best of 3)"
echo "cat > file:    ${best_cat} s wall (best of 3)"
echo "quz x:         ${best_x} s wall, ${cpu_x} s CPU (best of 3)"
echo "ratio:         ${ratio} (target <= 1.3)"
echo "CPU ratio:     $(echo "scale=2; $cpu_x / ($cpu_cp + 0.001)" | bc) (quz x CPU / cp CPU)"
echo "quz x max RSS: $((rss_x / 1024)) MiB (${rss_x} KiB; target < 16 MB)"
status=0
[ "$(echo "$ratio <= 1.3" | bc)" = 1 ] || { echo "ratio above target"; status=1; }
[ "$rss_x" -lt 15625 ] || { echo "RSS above target"; status=1; }
exit $status
