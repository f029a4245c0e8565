#!/usr/bin/env bash
# Wall time of `quz a` with one thread against N threads on the mixed benchmark
# corpus, measured alternately (-mt1, -mtN, -mt1, -mtN, ...) so that a change in
# the machine's load hits both alike; prints the median of each, the speed-up,
# the CPU seconds and the load average around the runs, and checks that both
# archives are the same byte for byte.
#
#   bench/thread_bench.sh QUZ [CORPUS_DIR]
#
# QUZ_BENCH_THREADS (default: the processors, nproc), QUZ_BENCH_ROUNDS (default
# 5 of each) and QUZ_BENCH_SETTINGS (default "-m3 -s-|-m1 -s-|-m5 -s-|-m3|-m5"; one
# `quz a` switch set per entry, separated by '|'). Not part of CI.
set -u
here=$(cd "$(dirname "$0")" && pwd)
quz=${1:?usage: thread_bench.sh QUZ [CORPUS_DIR]}
quz=$(cd "$(dirname "$quz")" && pwd)/$(basename "$quz")
[ -x "$quz" ] || { echo "thread_bench: $quz is not executable" >&2; exit 2; }
threads=${QUZ_BENCH_THREADS:-$(nproc)}
rounds=${QUZ_BENCH_ROUNDS:-5}
IFS='|' read -r -a settings <<< "${QUZ_BENCH_SETTINGS:--m3 -s-|-m1 -s-|-m5 -s-|-m3|-m5}"

work=$(mktemp -d "${TMPDIR:-/tmp}/thread_bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
if [ $# -ge 2 ]; then
  corpus=$(cd "$2" && pwd) || exit 2
else
  echo "building the corpus (bench/make_corpus.sh)..."
  "$here/make_corpus.sh" "$work/corpus" > /dev/null 2> "$work/make_corpus.log" || {
    cat "$work/make_corpus.log" >&2; exit 2; }
  corpus=$work/corpus
fi
echo "corpus: $(du -sb "$corpus" | cut -f1) bytes in $(find "$corpus" -type f | wc -l) files;" \
     "-mt1 against -mt$threads, $rounds rounds each, alternating"

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# One run: wall and CPU seconds into files named after the thread count.
run() {  # run THREADS SWITCHES...
  local t=$1
  shift
  rm -f "$work/a$t.quz"
  /usr/bin/time -f "%e %U %S" -o "$work/time" "$quz" a "$@" -mt"$t" "$work/a$t.quz" "$corpus" || {
    echo "thread_bench: quz a $* -mt$t failed" >&2; exit 1; }
  read -r wall user sys < "$work/time"
  echo "$wall" >> "$work/wall$t"
  echo "$user $sys" | awk '{ print $1 + $2 }' >> "$work/cpu$t"
}

status=0
printf '%-14s %10s %10s %8s %9s %9s  %s\n' switches "wall -mt1" "wall -mtN" speedup "cpu -mt1" "cpu -mtN" "load before/after"
for setting in "${settings[@]}"; do
  read -r -a switches <<< "$setting"
  rm -f "$work"/wall* "$work"/cpu*
  before=$(cut -d' ' -f1 /proc/loadavg)
  for ((r = 0; r < rounds; r++)); do
    run 1 "${switches[@]}"
    run "$threads" "${switches[@]}"
  done
  after=$(cut -d' ' -f1 /proc/loadavg)
  w1=$(median < "$work/wall1"); wn=$(median < "$work/wall$threads")
  c1=$(median < "$work/cpu1"); cn=$(median < "$work/cpu$threads")
  printf '%-14s %9ss %9ss %7sx %8ss %8ss  %s/%s\n' "$setting" "$w1" "$wn" \
    "$(awk -v a="$w1" -v b="$wn" 'BEGIN { printf "%.2f", a / b }')" "$c1" "$cn" "$before" "$after"
  if ! cmp -s "$work/a1.quz" "$work/a$threads.quz"; then
    echo "thread_bench: $setting: the archives of -mt1 and -mt$threads differ" >&2
    status=1
  fi
done
exit $status
