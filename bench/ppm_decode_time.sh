#!/bin/bash
# PPMd decoding time of two quz builds on the same archives: `quz a -mcORDER:MB`
# of a folder (made once, by the first build), then `quz t` of it by each build,
# interleaved, best CPU time (user + system) of QUZ_BENCH_ROUNDS rounds (default 5).
# Usage: bench/ppm_decode_time.sh OLD_QUZ NEW_QUZ FOLDER [ORDER:MB ...]
# (default models 6:16 and 16:64; FOLDER e.g. the text folder of make_corpus.sh).
# On a shared machine compare the best times, not single runs.
set -eu
old=$1 new=$2 folder=$3
shift 3
models=("$@")
[ ${#models[@]} -gt 0 ] || models=(6:16 16:64)
rounds=${QUZ_BENCH_ROUNDS:-5}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cpu() { /usr/bin/time -f '%U %S' -o "$work/t" "$@" > /dev/null 2>&1 && awk '{ print $1 + $2 }' "$work/t"; }
for model in "${models[@]}"; do
  archive=$work/mc.quz
  rm -f "$archive"
  "$old" a -mc"$model" "$archive" "$folder" > /dev/null
  best_old= best_new=
  for _ in $(seq "$rounds"); do
    t=$(cpu "$old" t "$archive"); best_old=$(echo "$t ${best_old:-$t}" | awk '{ print ($1 < $2) ? $1 : $2 }')
    t=$(cpu "$new" t "$archive"); best_new=$(echo "$t ${best_new:-$t}" | awk '{ print ($1 < $2) ? $1 : $2 }')
  done
  echo "-mc$model $(stat -c %s "$archive") bytes: old $best_old s, new $best_new s CPU, speed-up" \
    "$(echo "$best_old $best_new" | awk '{ printf "%.2f", $1 / $2 }')"
done
