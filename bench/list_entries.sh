#!/bin/bash
# Listing an archive of 100,000 entries against `tar -tvf` of the same files.
# Target: quz l takes at most 2x the time of tar.
# Usage: bench/list_entries.sh PATH-TO-QUZ [WORK-DIR]   (use a Release build)
set -u
QUZ=$(realpath "$1")
WORK=$(mktemp -d "${2:-/tmp}/quz_bench_list.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
cd "$WORK" || exit 1
FOLDERS=${QUZ_BENCH_FOLDERS:-100}
PER_FOLDER=${QUZ_BENCH_PER_FOLDER:-1000}

mkdir tree
for ((d = 0; d < FOLDERS; d++)); do
  mkdir "tree/folder $d"
  ( cd "tree/folder $d" && seq -f "file %g.txt" 1 "$PER_FOLDER" | xargs -d '\n' touch )
done
"$QUZ" a list.quz tree > /dev/null 2>&1 || { echo "quz a failed"; exit 1; }
tar -cf list.tar tree || exit 1
entries=$("$QUZ" l list.quz | grep -c ' tree\\')

# Wall and CPU (user + system) seconds of one command.
measure() {
  /usr/bin/time -f '%e %U %S' -o time.txt "$@" > /dev/null 2>&1 || { echo "failed: $*"; exit 1; }
  read -r wall user system < time.txt
  echo "$wall $(echo "$user + $system" | bc)"
}
min() { echo "if ($1 < $2) $1 else $2" | bc; }
best_tar=999999; best_l=999999; cpu_tar=999999; cpu_l=999999
for round in 1 2 3; do
  read -r t c < <(measure tar -tvf list.tar)
  best_tar=$(min "$t" "$best_tar"); cpu_tar=$(min "$c" "$cpu_tar")
  read -r t c < <(measure "$QUZ" l list.quz)
  best_l=$(min "$t" "$best_l"); cpu_l=$(min "$c" "$cpu_l")
done
ratio=$(echo "scale=2; $best_l / ($best_tar + 0.001)" | bc)
echo "entries listed: $entries"
echo "load average:   $(cut -d' ' -f1-3 /proc/loadavg)"
echo "tar -tvf:       ${best_tar} s wall, ${cpu_tar} s CPU (best of 3)"
echo "quz l:          ${best_l} s wall, ${cpu_l} s CPU (best of 3)"
echo "ratio:          ${ratio} (target <= 2)"
[ "$(echo "$ratio <= 2" | bc)" = 1 ] || { echo "ratio above target"; exit 1; }
