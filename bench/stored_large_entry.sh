#!/bin/bash
# Manual check: an entry larger than 4 GiB (the high size fields) is written,
# listed, tested and extracted with its CRC checked. Needs about 13 GB of space.
# Usage: bench/stored_large_entry.sh PATH-TO-QUZ [WORK-DIR]
set -u
QUZ=$(realpath "$1")
WORK=$(mktemp -d "${2:-/tmp}/quz_bench_large.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
cd "$WORK" || exit 1

# Random bytes at both ends and across the 4 GiB line, zeros between.
SIZE=$(( (4 << 30) + (3 << 20) + 12345 ))
truncate -s $SIZE large.bin
head -c $((1 << 20)) /dev/urandom | dd of=large.bin conv=notrunc 2> /dev/null
head -c $((2 << 20)) /dev/urandom | dd of=large.bin bs=1M seek=4095 conv=notrunc 2> /dev/null
head -c 12345 /dev/urandom | dd of=large.bin bs=1 seek=$((SIZE - 12345)) conv=notrunc 2> /dev/null

start=$(date +%s.%N)
"$QUZ" a -m0 large.quz large.bin > /dev/null 2>&1 || { echo "quz a failed"; exit 1; }
echo "quz a: $(echo "$(date +%s.%N) - $start" | bc) s"
"$QUZ" l large.quz | grep 'large.bin' || { echo "not listed"; exit 1; }
"$QUZ" l large.quz | grep -q " $SIZE .* $SIZE " || { echo "listed size is not $SIZE"; exit 1; }
start=$(date +%s.%N)
"$QUZ" t large.quz < /dev/null || { echo "quz t failed: $?"; exit 1; }
echo "quz t: $(echo "$(date +%s.%N) - $start" | bc) s"
start=$(date +%s.%N)
"$QUZ" x -o out large.quz < /dev/null > /dev/null || { echo "quz x failed: $?"; exit 1; }
echo "quz x: $(echo "$(date +%s.%N) - $start" | bc) s"
cmp large.bin out/large.bin || { echo "extracted file differs"; exit 1; }
echo "large entry: ok ($SIZE bytes)"
