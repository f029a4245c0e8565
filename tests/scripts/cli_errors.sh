#!/bin/bash
# Damaged archives, missing volumes and bad command lines: the exit codes the
# engine's precedence rule gives, and that nothing waits without a terminal.
# Args: path to quz, build directory.
set -u
QUZ=$1
WORK=$(mktemp -d "${2:-/tmp}/quz_errors.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
cd "$WORK" || exit 1

# expect CODE COMMAND...: runs with stdin from /dev/null under a time limit.
expect() {
  local want=$1
  shift
  timeout 30 "$@" < /dev/null > out.log 2> err.log
  local got=$?
  [ $got -ne 124 ] || fail "'$*' hung"
  [ $got -eq "$want" ] || { cat out.log err.log; fail "'$*' exited $got, expected $want"; }
}

# flip OFFSET FILE: complements one byte (writing a fixed value would change
# nothing where that value already stands).
flip() {
  local byte
  byte=$(od -An -tu1 -j "$1" -N1 "$2")
  printf "\\x$(printf %02x $((255 - byte)))" | dd of="$2" bs=1 seek="$1" conv=notrunc 2> /dev/null
}

mkdir src
printf 'first file\n' > src/a.txt
head -c 20000 /dev/urandom > src/b.bin
# Not solid: the damage tests below expect the other entries to stay readable.
"$QUZ" a -s- good.quz src > /dev/null 2>&1 || fail "quz a exited $?"
expect 0 "$QUZ" t good.quz

# Usage errors: 7, with a message; help is 0.
expect 7 "$QUZ"
expect 7 "$QUZ" q good.quz
expect 7 "$QUZ" x -k good.quz
grep -q "unknown switch '-k'" err.log || fail "no message for an unknown switch"
expect 7 "$QUZ" a -v0 x.quz src
expect 7 "$QUZ" a x.quz
expect 7 "$QUZ" x -y -n good.quz
expect 0 "$QUZ" --help
grep -q '^usage:' out.log || fail "--help printed no usage"

# A flipped data byte: CRC error (3), and the broken file is not left behind.
cp good.quz crc.quz
size=$(stat -c %s crc.quz)
flip $((size - 100)) crc.quz
expect 3 "$QUZ" t crc.quz
grep -q 'CRC failed in src' err.log || { cat err.log; fail "no CRC message"; }
expect 3 "$QUZ" x -o crcout crc.quz
[ ! -e crcout/src/b.bin ] || fail "a file that failed its CRC was kept"
[ -f crcout/src/a.txt ] || fail "the intact file was not extracted"

# A damaged name in a file header: the header CRC fails (1), the data are intact.
cp good.quz header.quz
flip 60 header.quz
expect 1 "$QUZ" t header.quz
grep -q 'header is corrupt' err.log || { cat err.log; fail "no header message"; }

# A cut archive: the last entry fails its CRC (3); the listing only warns (1).
head -c $((size - 5000)) good.quz > cut.quz
expect 3 "$QUZ" t cut.quz
expect 1 "$QUZ" l cut.quz
grep -q 'Unexpected end of archive' err.log || { cat err.log; fail "no end message"; }
expect_any() { timeout 30 "$@" < /dev/null > out.log 2> err.log; echo $?; }

# Not an archive and no file at all: errors, each with its reason.
head -c 1000 /dev/urandom | tr -d 'Q' > noise.quz
expect 2 "$QUZ" t noise.quz
grep -q '^quz: noise.quz: not an archive' err.log || { cat err.log; fail "no reason for a non-archive"; }
expect 2 "$QUZ" l noise.quz
expect 6 "$QUZ" t missing.quz
expect 6 "$QUZ" l missing.quz

# A volume set with its second part missing: the question is not asked without a
# terminal, and the run ends with an error instead of waiting.
head -c 150000 /dev/urandom > src/c.bin
"$QUZ" a -v50k vol.quz src > /dev/null 2>&1 || fail "quz a -v exited $?"
rm vol.part2.quz
expect 3 "$QUZ" x -o volout vol.part1.quz
grep -q 'The required volume is absent' err.log || { cat err.log; fail "no missing-volume message"; }
expect 1 "$QUZ" l vol.part1.quz

# Adding a missing path: open error (6), the rest is still archived.
expect 6 "$QUZ" a partial.quz src/a.txt nothing-here
expect 0 "$QUZ" t partial.quz
# Names a Windows extraction could not create are left out with a warning (1).
mkdir odd
touch odd/ok 'odd/a:b' 'odd/x?y' 'odd/back\slash'
expect 1 "$QUZ" a odd.quz odd
grep -q 'a:b' err.log || { cat err.log; fail "no message for a left-out name"; }
"$QUZ" l odd.quz > odd.txt 2> /dev/null
grep -q '^1 files, 1 folders' odd.txt || { cat odd.txt; fail "left-out names were archived"; }
# A module that holds a signature would hide the archive: refused.
cp good.quz module.bin
expect 2 "$QUZ" a -sfx module.bin bad.exe src
[ ! -e bad.exe ] || fail "a refused installer was written"
# Random damage anywhere must never crash or hang the reader (sanitizer builds
# report through exit code 86).
export ASAN_OPTIONS=exitcode=86 UBSAN_OPTIONS=exitcode=86
"$QUZ" a -z /dev/null fuzz.quz src > /dev/null 2>&1
fsize=$(stat -c %s fuzz.quz)
for round in $(seq 1 25); do
  cp fuzz.quz damaged.quz
  for hit in 1 2 3; do
    printf "\\x$(printf %02x $((RANDOM % 256)))" |
      dd of=damaged.quz bs=1 seek=$(( (RANDOM * 32768 + RANDOM) % fsize )) conv=notrunc 2> /dev/null
  done
  for command in t l; do
    code=$(expect_any "$QUZ" $command damaged.quz)
    case $code in
      0|1|2|3|255) ;;
      *) cp damaged.quz "$WORK/../quz_crash_$round.quz"; fail "quz $command on damaged input exited $code";;
    esac
  done
done
echo "cli_errors: ok"
