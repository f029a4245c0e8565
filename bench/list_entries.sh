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

measure() {
  /usr/bin/time -f '%e' -o time.txt "$@" > /dev/null 2>&1 || { echo "failed: $*"; exit 1; }
  cat time.txt
}
best_tar=999999; best_l=999999
for round in 1 2 3; do
  t=$(measure tar -tvf list.tar)
  best_tar=$(echo "if ($t < $best_tar) $t else $best_tar" | bc)
  t=$(measure "$QUZ" l list.quz)
  best_l=$(echo "if ($t < $best_l) $t else $best_l" | bc)
done
ratio=$(echo "scale=2; $best_l / ($best_tar + 0.001)" | bc)
echo "entries listed: $entries"
echo "tar -tvf:       ${best_tar} s (best of 3)"
echo "quz l:          ${best_l} s (best of 3)"
echo "ratio:          ${ratio} (target <= 2)"
[ "$(echo "$ratio <= 2" | bc)" = 1 ] || { echo "ratio above target"; exit 1; }
