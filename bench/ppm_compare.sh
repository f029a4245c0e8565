#!/bin/sh
# Decoding speed of our PPMd model against the python3-ppmd reference's C code on the
# same text, order and memory, and the peak RSS of our decoder.
#
#   bench/ppm_compare.sh build-bench/bench/ppm_bench
#
# Both sides are timed in CPU time (the machine may be shared), the reference with one
# decode call over the whole buffer so the interpreter's per-call cost does not count.
# Set QUZ_BENCH_TEXT to a file to use real text instead of the generated sample.
set -e
bench=${1:?usage: ppm_compare.sh path/to/ppm_bench}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
text=${QUZ_BENCH_TEXT:-$tmp/text}
[ -n "$QUZ_BENCH_TEXT" ] || "$bench" --write-text "$text" 8388608

for config in "6 16" "16 64" "2 8"; do
  set -- $config
  order=$1
  mb=$2
  echo "== order $order, $mb MB"
  QUZ_BENCH_TEXT=$text "$bench" --benchmark_filter="BM_PpmDecode/$order/$mb\$" --benchmark_repetitions=3 \
    --benchmark_report_aggregates_only=true 2>/dev/null | grep -E "mean|median" || true
  if /usr/bin/python3 -c 'import ppmd' 2>/dev/null; then
    /usr/bin/python3 - "$text" "$order" "$mb" <<'PY'
import io, sys, time
import ppmd
data = open(sys.argv[1], 'rb').read()
order, mem = int(sys.argv[2]), int(sys.argv[3]) << 20
sink = io.BytesIO()
enc = ppmd.Ppmd7Encoder(sink, order, mem)
enc.encode(data)
enc.flush()
packed = sink.getvalue()
best = None
for _ in range(3):
    start = time.process_time()
    out = ppmd.Ppmd7Decoder(io.BytesIO(packed), order, mem).decode(len(data))
    spent = time.process_time() - start
    assert out == data
    best = spent if best is None else min(best, spent)
print("reference decode: %.1f MB/s CPU (%.3f s for %d bytes, %.3f bits/byte)"
      % (len(data) / best / 2**20, best, len(data), 8.0 * len(packed) / len(data)))
PY
  else
    echo "reference decode: skipped (python3-ppmd missing)"
  fi
  "$bench" --decode-file "$text" "$order" "$mb"
done
