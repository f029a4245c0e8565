#!/usr/bin/env bash
# Assembles the mixed benchmark corpus (about 100 MB) from files that Debian
# packages install, in a fixed order so that every run measures the same bytes:
#   x86 code   - 32-bit Windows DLLs of the Wine packages          (~40 MB)
#   text       - man pages (decompressed) and C/C++ headers         (~40 MB)
#   images     - icons of the desktop theme converted to 24-bit BMP (~10 MB)
#   audio      - a WAV made from a generated tone sweep and noise   (~5 MB)
# Usage: bench/make_corpus.sh [DIR]   (default bench/corpus)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=${1:-$here/corpus}
rm -rf "$out"
mkdir -p "$out"/{exe,text,image,audio}

take() {  # take DIR LIMIT_BYTES FILES... : copy files in sorted order up to a limit
  local dir=$1 limit=$2 total=0 f size
  shift 2
  for f in "$@"; do
    [ -f "$f" ] || continue
    size=$(stat -c %s "$f")
    [ $((total + size)) -le "$limit" ] || continue
    cp "$f" "$dir/$(echo "$f" | sed 's|^/||; s|/|_|g')"
    total=$((total + size))
  done
}

dlls=/usr/lib/i386-linux-gnu/wine/i386-windows
if [ -d "$dlls" ]; then
  mapfile -t files < <(find "$dlls" -maxdepth 1 -name '*.dll' -size -3M | LC_ALL=C sort)
  take "$out/exe" $((40 << 20)) "${files[@]}"
else
  echo "note: $dlls missing (install wine32:i386); the corpus has no x86 code" >&2
fi

mapfile -t pages < <(find /usr/share/man/man1 /usr/share/man/man3 /usr/share/man/man5 /usr/share/man/man7 \
  -maxdepth 1 -name '*.gz' 2>/dev/null | LC_ALL=C sort)
n=0; total=0
for f in "${pages[@]}"; do
  gzip -dc "$f" > "$out/text/man_$n.txt" 2>/dev/null || { rm -f "$out/text/man_$n.txt"; continue; }
  total=$((total + $(stat -c %s "$out/text/man_$n.txt")))
  n=$((n + 1))
  [ $total -lt $((20 << 20)) ] || break
done
mapfile -t headers < <(find /usr/include -type f -name '*.h' | LC_ALL=C sort)
take "$out/text" $((15 << 20)) "${headers[@]}"

if command -v convert > /dev/null; then
  mapfile -t icons < <(find /usr/share/icons -type f -name '*.png' -size +8k 2>/dev/null | LC_ALL=C sort | head -400)
  i=0; total=0
  for f in "${icons[@]}"; do
    convert "$f" -background white -flatten -type truecolor "BMP3:$out/image/img_$i.bmp" 2>/dev/null || continue
    total=$((total + $(stat -c %s "$out/image/img_$i.bmp")))
    i=$((i + 1))
    [ $total -lt $((10 << 20)) ] || break
  done
else
  echo "note: ImageMagick missing; the corpus has no images" >&2
fi

# 16-bit stereo PCM at 44.1 kHz, 30 s: a sweep with a little noise, written by a
# deterministic generator so that no audio tool is needed.
/usr/bin/python3 - "$out/audio/sweep.wav" <<'PY'
import math, random, struct, sys, wave
random.seed(1)
rate, seconds = 44100, 30
with wave.open(sys.argv[1], "wb") as w:
    w.setnchannels(2); w.setsampwidth(2); w.setframerate(rate)
    frames = bytearray()
    phase = 0.0
    for i in range(rate * seconds):
        f = 200 + 1800 * i / (rate * seconds)
        phase += 2 * math.pi * f / rate
        v = int(12000 * math.sin(phase) + random.gauss(0, 300))
        v = max(-32768, min(32767, v))
        frames += struct.pack("<hh", v, (v * 3) // 4)
    w.writeframes(bytes(frames))
PY

du -sh "$out"/* "$out"
