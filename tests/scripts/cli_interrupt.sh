#!/bin/bash
# Runs that stop half-way (a signal, a full disk, a wrong password, a damaged
# entry): no unfinished file ever stands under its real name, a file that was
# there before is still there unchanged, and no temporary file is left behind.
# Args: path to quz, build directory.
set -u
QUZ=$1
WORK=$(mktemp -d "${2:-/tmp}/quz_interrupt.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
cd "$WORK" || exit 1

mkdir src
# Large enough that copying it takes a while, stored so that it costs no CPU.
head -c 300000000 /dev/zero > src/big.bin
printf 'small\n' > src/small.txt
"$QUZ" a -m0 -s- big.quz src/big.bin > /dev/null 2>&1 || fail "quz a big exited $?"
"$QUZ" a -m0 -s- -ppw secret.quz src/small.txt > /dev/null 2>&1 || fail "quz a -p exited $?"

# An output's temporary is ~quzXXXXXXXX.tmp beside it, an archive's ARCHIVE.~XXXXXXXX.tmp.
no_temporaries() {
  local left
  left=$(find . -name '*~quz*' -o -name '*.tmp' | head -1)
  [ -z "$left" ] || fail "$1: temporary file left: $left"
}

# wait_for PATTERN PID: until a file matching PATTERN exists (the run is in the
# middle of its work) or the process has ended.
wait_for() {
  local i
  for i in $(seq 1 500); do
    compgen -G "$1" > /dev/null && return 0
    kill -0 "$2" 2> /dev/null || return 1
    sleep 0.01
  done
  return 1
}

# Signals: each ends the run with 255 and one line on stderr, after removing
# the unfinished output; the file it was to replace is untouched.
for signal in INT TERM HUP; do
  rm -rf out; mkdir -p out/src
  printf 'precious\n' > out/src/big.bin
  "$QUZ" x -y -o out big.quz < /dev/null > x.log 2> x.err &
  pid=$!
  wait_for 'out/src/~quz*' $pid || fail "SIG$signal: the extraction ended before it could be stopped"
  kill -$signal $pid
  wait $pid
  code=$?
  [ $code -eq 255 ] || { cat x.err; fail "SIG$signal: exited $code, expected 255"; }
  [ "$(grep -c 'Interrupted' x.err)" -eq 1 ] && tail -n 1 x.err | grep -q '^quz: Interrupted' ||
    { cat x.err; fail "SIG$signal: no one-line message at the end"; }
  grep -q precious out/src/big.bin || fail "SIG$signal: the existing file was changed"
  no_temporaries "SIG$signal during x"
done

# quz a: the archive appears under its name only when complete; an existing one
# survives an interrupted run.
printf 'old archive\n' > old.txt
"$QUZ" a -m0 new.quz old.txt > /dev/null 2>&1 || fail "quz a old archive exited $?"
"$QUZ" a -f -m0 new.quz src > /dev/null 2>&1 &
pid=$!
wait_for 'new.quz.~*' $pid || fail "quz a ended before it could be stopped"
kill -INT $pid
wait $pid
code=$?
[ $code -eq 255 ] || fail "interrupted quz a exited $code, expected 255"
"$QUZ" t -v new.quz < /dev/null 2>&1 | grep -q 'old.txt' ||
  fail "interrupted quz a changed the existing archive"
no_temporaries "SIGINT during a"
"$QUZ" a -f -m0 new.quz src/small.txt > /dev/null 2>&1 || fail "quz a -f over an archive exited $?"
"$QUZ" t new.quz < /dev/null > /dev/null 2>&1 || fail "the replaced archive does not test"

# Failures after the decision to replace: the file stays as it was.
#   label | expected code | command
cases=(
  "wrong password|3|$QUZ x -y -pwrong -o out secret.quz"
  "disk full|5|$QUZ x -y -o out big.quz"
)
for row in "${cases[@]}"; do
  IFS='|' read -r label want command <<< "$row"
  rm -rf out; mkdir -p out/src
  printf 'precious\n' > out/src/small.txt
  printf 'precious\n' > out/src/big.bin
  # "Disk full": writes past 100 MB fail with EFBIG (the signal it would send
  # is ignored), which the tool reports like a full disk.
  ( trap '' XFSZ; ulimit -f 200000; exec $command ) < /dev/null > run.log 2>&1
  code=$?
  [ $code -eq "$want" ] || { cat run.log; fail "$label: exited $code, expected $want"; }
  grep -q precious out/src/small.txt && grep -q precious out/src/big.bin ||
    fail "$label: an existing file was changed"
  no_temporaries "$label"
done
# A file-size limit (ulimit -f) is a failed write like a full disk, not the end
# of the process: exit 5, no temporary file, and what was there stays. (The
# limit's signal is left to quz here.)
printf 'old archive\n' > old.txt
"$QUZ" a -m0 limited.quz old.txt > /dev/null 2>&1 || fail "quz a limited.quz exited $?"
#   label | command
cases=(
  "x over the size limit|$QUZ x -y -o out big.quz"
  "a over the size limit|$QUZ a -f -m0 limited.quz src"
)
for row in "${cases[@]}"; do
  IFS='|' read -r label command <<< "$row"
  rm -rf out; mkdir -p out/src
  printf 'precious\n' > out/src/big.bin
  ( ulimit -f 200000; exec $command ) < /dev/null > run.log 2>&1
  code=$?
  [ $code -eq 5 ] || { cat run.log; fail "$label: exited $code, expected 5"; }
  grep -q precious out/src/big.bin || fail "$label: an existing file was changed"
  "$QUZ" t -v limited.quz < /dev/null 2>&1 | grep -q 'old.txt' || fail "$label: the archive was changed"
  no_temporaries "$label"
done

# Messages nobody reads any more: the run ends at the first one that cannot be
# written (not by SIGPIPE, which would leave the temporary file behind).
# closed_reader COMMAND...: runs COMMAND with stdout and stderr into a pipe whose
# reader has already gone, with SIGPIPE as a shell leaves it.
closed_reader() {
  ( trap '' PIPE
    until ! printf x 2> /dev/null; do sleep 0.01; done
    trap - PIPE
    exec "$@" 2>&1 ) | true
  return "${PIPESTATUS[0]}"
}
# A damaged entry: its CRC report is the first message, while its data wait
# under their temporary name.
"$QUZ" a -m0 damaged.quz src/small.txt > /dev/null 2>&1 || fail "quz a damaged.quz exited $?"
offset=$(grep -abo 'small' damaged.quz | tail -1 | cut -d: -f1)  # the data, after the name
printf 'X' | dd of=damaged.quz bs=1 seek="$offset" conv=notrunc 2> /dev/null
rm -rf out; mkdir out
"$QUZ" x -y -o out damaged.quz < /dev/null > /dev/null 2>&1
[ $? -eq 3 ] || fail "the damaged archive does not fail its CRC check"
rm -rf out; mkdir out
closed_reader "$QUZ" x -y -o out damaged.quz < /dev/null
code=$?
[ $code -eq 5 ] || fail "x with a closed error output exited $code, expected 5"
[ -z "$(ls out/src 2> /dev/null)" ] || fail "x with a closed error output left: $(ls out/src)"
no_temporaries "CRC report to a closed error output"
rm -f piped.quz
closed_reader "$QUZ" a -v -m0 piped.quz src < /dev/null
code=$?
[ $code -eq 5 ] || fail "a -v with a closed error output exited $code, expected 5"
[ ! -e piped.quz ] || fail "a -v with a closed error output made the archive"
no_temporaries "a -v with a closed error output"
# The same as a user would type it: the reader goes after one line.
"$QUZ" a -v -m0 piped.quz src 2>&1 < /dev/null | head -1 > /dev/null
code=${PIPESTATUS[0]}
[ $code -ne 141 ] || fail "a -v | head -1 was ended by SIGPIPE"
no_temporaries "a -v | head -1"
# Standard output that nobody reads fails the run instead of passing for success.
closed_reader "$QUZ" l big.quz < /dev/null
code=$?
[ $code -eq 5 ] || fail "l with a closed output exited $code, expected 5"

# An interrupt after many volumes: every one of them is removed.
rm -f vol.*
"$QUZ" a -m0 -v1m vol.quz src/big.bin > /dev/null 2>&1 < /dev/null &
pid=$!
wait_for 'vol.part60.quz.~*' $pid || fail "quz a -v1m ended before its 60th volume"
kill -INT $pid
wait $pid
code=$?
[ $code -eq 255 ] || fail "interrupted quz a -v1m exited $code, expected 255"
[ -z "$(ls vol.* 2> /dev/null)" ] || fail "an interrupted volume set left: $(ls vol.* | head -3)"
no_temporaries "SIGINT after 60 volumes"
echo "cli_interrupt: ok"
