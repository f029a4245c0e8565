#!/bin/bash
# `quz a` with compression and encryption, checked through `quz x`/`t`/`l`: every
# level, solid, PPMd chosen and forced, encrypted data, encrypted headers and a
# compressed, encrypted installer. Inputs are small generated files plus a copy of
# a real ELF program, which gives the x86 filter real code to work on.
# Args: path to quz, build directory.
set -u
QUZ=$1
WORK=$(mktemp -d "${2:-/tmp}/quz_compress.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
cd "$WORK" || exit 1

# Prose from a fixed word list: text where PPMd clearly beats LZ.
prose() {
  awk -v seed="$1" -v lines="$2" 'BEGIN { srand(seed)
    n = split("the of and to in is that for it as was with be by on not he this are or his " \
      "from at which but have an they you were her she there been one all we their has " \
      "would when if so no will can more other into what some time only could them these " \
      "two may first then do any like my now over such our man me even most made after " \
      "also did many before must through back years where much your way well down should " \
      "because each just those people how too little state good very make world still", W, " ")
    for (l = 0; l < lines; l++) {
      s = ""; k = 5 + int(rand() * 12)
      for (j = 0; j < k; j++) s = s (j ? " " : "") W[1 + int(rand() * n)]
      if (rand() < 0.3) s = s ", " int(rand() * 1000)
      print toupper(substr(s, 1, 1)) substr(s, 2) "."
    } }'
}

mkdir -p in/sub in/many
prose 1 800 > in/prose.txt
head -c 40000 /dev/urandom > in/random.bin
# The first 64 KiB of a program hold enough code for the filter's detection.
ELF=$(command -v ls)
head -c 65536 "$ELF" > in/program
head -c 4 in/program | grep -q ELF || fail "no ELF program to copy"
: > in/sub/empty
printf 'short\n' > in/sub/short.txt
for i in $(seq 1 30); do prose "$i" 10 > "in/many/note$i.txt"; done

# Round trip of `archive` into a fresh folder; extra args go to quz x.
roundtrip() {
  local archive=$1; shift
  rm -rf out
  "$QUZ" x "$@" -o out "$archive" < /dev/null > x.log 2>&1 || { cat x.log; fail "x $archive exited $?"; }
  diff -r in out/in || fail "$archive extracts differently"
}
# `quz t` of the same archive (extra args go to quz t).
testarchive() {
  local archive=$1; shift
  "$QUZ" t "$@" "$archive" < /dev/null > t.log 2>&1 || { cat t.log; fail "t $archive exited $?"; }
}
size() { stat -c %s "$1"; }

# Every level; compressed archives are smaller than stored ones and list their method.
for m in 0 1 2 3 4 5; do
  "$QUZ" a -s- -m$m m$m.quz in > a.log 2>&1 || { cat a.log; fail "a -s- -m$m exited $?"; }
  roundtrip m$m.quz
  [ $m -eq 5 ] && testarchive m5.quz
  "$QUZ" l m$m.quz > l.log 2>&1 || fail "l -m$m exited $?"
  grep -q " m$m  \.\.\.\. in/program\$" l.log || { cat l.log; fail "-m$m method not listed"; }
  grep -q ' \.\.\.S ' l.log && fail "-m$m archive lists solid entries"
done
for m in 1 2 3 4 5; do
  [ "$(size m$m.quz)" -lt "$(size m0.quz)" ] || fail "-m$m is not smaller than -m0"
done
[ "$(size m5.quz)" -le "$(size m1.quz)" ] || fail "-m5 is larger than -m1"
# The default is -m3, solid for more than one file from -m3 on (-s- turns it off);
# a single file or -m1/-m2 stay non-solid.
"$QUZ" a default.quz in > /dev/null 2>&1 || fail "a without -m exited $?"
"$QUZ" l default.quz > l.log 2>&1 || fail "l default exited $?"
grep -q ' m3  \.\.\.[.S] in/program$' l.log || { cat l.log; fail "default is not -m3"; }
grep -q '^Kind: solid' l.log || { cat l.log; fail "default with many files is not solid"; }
for switches in "-m5:in/prose.txt" "-m2:in" "-m3 -s-:in" "-s -s-:in"; do
  rm -f plain.quz
  "$QUZ" a -f ${switches%:*} plain.quz ${switches#*:} > /dev/null 2>&1 || fail "a $switches exited $?"
  "$QUZ" l plain.quz > l.log 2>&1 || fail "l of a $switches exited $?"
  grep -q '^Kind: .*solid' l.log && { cat l.log; fail "a $switches is solid"; }
done
rm -f plain.quz
"$QUZ" a -f -s- -s plain.quz in > /dev/null 2>&1 || fail "a -s- -s exited $?"
"$QUZ" l plain.quz | grep -q '^Kind: .*solid' || fail "a -s- -s (the last one wins) is not solid"

# -m5 on prose keeps PPMd: clearly smaller than the best LZ level alone.
"$QUZ" a -m4 text4.quz in/prose.txt > /dev/null 2>&1 || fail "a -m4 text exited $?"
"$QUZ" a -m5 text5.quz in/prose.txt > /dev/null 2>&1 || fail "a -m5 text exited $?"
[ $(( $(size text5.quz) * 10 )) -lt $(( $(size text4.quz) * 9 )) ] \
  || fail "-m5 did not pick PPMd for text ($(size text5.quz) vs $(size text4.quz))"
rm -rf out
"$QUZ" x -o out text5.quz < /dev/null > /dev/null 2>&1 || fail "x text5 exited $?"
cmp in/prose.txt out/in/prose.txt || fail "-m5 text extracts differently"

# PPMd forced for every entry, binary ones included.
"$QUZ" a -mc16:32 ppm.quz in > a.log 2>&1 || { cat a.log; fail "a -mc16:32 exited $?"; }
roundtrip ppm.quz
"$QUZ" a -mc2:1 ppm2.quz in/sub > a.log 2>&1 || { cat a.log; fail "a -mc2:1 exited $?"; }
testarchive ppm2.quz

# A model larger than the memory the writer may take is a clean out-of-memory
# stop (exit 8, no archive left), not an abort. Skipped where a sanitizer build
# cannot start under the cap at all.
cap=200000
if bash -c "ulimit -v $cap; \"\$0\" --version; exit \$?" "$QUZ" > /dev/null 2>&1; then
  rm -f big.quz
  ( ulimit -v $cap; "$QUZ" a -mc16:256 big.quz in/prose.txt ) < /dev/null > a.log 2>&1
  got=$?
  [ $got -eq 8 ] || { cat a.log; fail "a -mc16:256 under a 200 MB cap exited $got, expected 8"; }
  grep -q "Not enough memory" a.log || { cat a.log; fail "a -mc16:256: no memory message"; }
  [ ! -e big.quz ] || fail "a -mc16:256 left an archive behind"
fi

# Solid: every file after the first is marked, and many similar notes shrink.
for m in 3 5; do
  "$QUZ" a -s -m$m solid$m.quz in > a.log 2>&1 || { cat a.log; fail "a -s -m$m exited $?"; }
  roundtrip solid$m.quz
done
testarchive solid5.quz
"$QUZ" l solid3.quz > l.log 2>&1 || fail "l solid exited $?"
# A file that does not compress (random.bin) is stored on its own, outside the
# solid stream; every other file after the first continues it.
files=$(grep -c '^-.* m[1-5] ' l.log)
marked=$(grep -c '^-.* m[1-5] .*\.\.\.S ' l.log)
[ "$marked" -eq $((files - 1)) ] || { cat l.log; fail "solid markers: $marked of $files"; }
"$QUZ" a -s- -m3 notes.quz in/many > /dev/null 2>&1 || fail "a notes exited $?"
"$QUZ" a -s -m3 notes-solid.quz in/many > /dev/null 2>&1 || fail "a -s notes exited $?"
[ "$(size notes-solid.quz)" -lt "$(size notes.quz)" ] || fail "solid is not smaller for many notes"

# Encrypted data: names stay readable, the data needs the password.
"$QUZ" a -s- -m3 -pTopSecret9 enc.quz in > a.log 2>&1 || { cat a.log; fail "a -p exited $?"; }
grep -q TopSecret9 a.log && fail "the password was printed"
grep -qa 'prose.txt' enc.quz || fail "names of a -p archive are not readable"
roundtrip enc.quz -pTopSecret9
"$QUZ" l enc.quz > l.log 2>&1 || fail "l of a -p archive exited $?"
grep -q ' m3  \.E\.\. in/prose.txt$' l.log || { cat l.log; fail "encrypted marker"; }
rm -rf out
"$QUZ" x -pwrong -o out enc.quz < /dev/null > x.log 2>&1
code=$?
[ $code -eq 3 ] || { cat x.log; fail "wrong password exited $code"; }
# (An empty file has nothing to check a password against and comes out empty.)
[ -z "$(find out -type f -size +0 2>/dev/null)" ] || fail "a wrong password left files"
rm -rf out
timeout 60 "$QUZ" x -o out enc.quz < /dev/null > x.log 2>&1
code=$?
[ $code -ne 124 ] || fail "x without a password waited"
# Nobody to ask is a declined prompt: the user's stop, not damage.
[ $code -eq 255 ] || { cat x.log; fail "x without a password exited $code"; }
[ -z "$(find out -type f -size +0 2>/dev/null)" ] || fail "no password left files"

# Encrypted headers: nothing is readable or listable without the password.
"$QUZ" a -s- -m5 -hpTopSecret9 henc.quz in > a.log 2>&1 || { cat a.log; fail "a -hp exited $?"; }
grep -q TopSecret9 a.log && fail "the password was printed"
grep -qa 'prose.txt' henc.quz && fail "a name of a -hp archive is readable"
roundtrip henc.quz -pTopSecret9
testarchive henc.quz -pTopSecret9
"$QUZ" l -pTopSecret9 henc.quz > l.log 2>&1 || fail "l -p of a -hp archive exited $?"
grep -q ' m5  \.E\.\. in/prose.txt$' l.log || { cat l.log; fail "-hp listing"; }
rm -rf out
"$QUZ" x -pwrong -o out henc.quz < /dev/null > x.log 2>&1
code=$?
[ $code -eq 3 ] || { cat x.log; fail "wrong header password exited $code"; }
[ -z "$(find out -type f 2>/dev/null)" ] || fail "a wrong header password left files"
"$QUZ" l henc.quz < /dev/null > l.log 2>&1
code=$?
[ $code -eq 255 ] || { cat l.log; fail "l without a password exited $code"; }
grep -q 'prose.txt' l.log && fail "l without a password showed a name"
rm -rf out
timeout 60 "$QUZ" x -o out henc.quz < /dev/null > x.log 2>&1
code=$?
[ $code -eq 255 ] || { cat x.log; fail "x without a header password exited $code"; }
[ -z "$(find out -type f 2>/dev/null)" ] || fail "no header password left files"
# Solid and encrypted together.
"$QUZ" a -s -m4 -hpTopSecret9 hsolid.quz in > /dev/null 2>&1 || fail "a -s -hp exited $?"
roundtrip hsolid.quz -pTopSecret9

# A password to be typed needs a terminal: without one quz a refuses at once.
timeout 60 "$QUZ" a -p asked.quz in < /dev/null > a.log 2>&1
code=$?
[ $code -eq 255 ] || { cat a.log; fail "a -p without a terminal exited $code"; }
[ ! -e asked.quz ] || fail "a -p without a terminal wrote an archive"
grep -q 'terminal' a.log || { cat a.log; fail "no reason given for refusing"; }

# An installer that is compressed and has encrypted headers.
head -c 40000 /dev/zero | tr '\0' 'M' > module.bin
"$QUZ" a -m5 -hpTopSecret9 -sfx module.bin setup.exe in > a.log 2>&1 \
  || { cat a.log; fail "a -sfx -hp exited $?"; }
cmp -n 40000 module.bin setup.exe || fail "module not at the start"
roundtrip setup.exe -pTopSecret9
rm -rf out
"$QUZ" x -pwrong -o out setup.exe < /dev/null > /dev/null 2>&1
code=$?
[ $code -eq 3 ] || fail "installer with a wrong password exited $code"
[ -z "$(find out -type f 2>/dev/null)" ] || fail "installer with a wrong password left files"
# Threads: the same archive whatever their number, solid or not, in volumes;
# encrypted (random salts, so not comparable) it still extracts.
for sw in "-m3 -s-" "-m5 -s-" "-m3" "-mc4" "-m2 -s- -v20k" "-m1 -v20k"; do
  for t in 1 2 4; do
    rm -f mt$t.*quz
    "$QUZ" a $sw -mt$t mt$t.quz in > a.log 2>&1 || { cat a.log; fail "a $sw -mt$t exited $?"; }
  done
  for f in mt1.*quz; do
    for t in 2 4; do cmp -s "$f" "${f/mt1/mt$t}" || fail "a $sw: -mt1 and -mt$t differ ($f)"; done
  done
  roundtrip "$(ls mt4.*quz | head -1)"
done
"$QUZ" a -m3 -s- -mt4 -pTopSecret9 mtp.quz in > a.log 2>&1 || { cat a.log; fail "a -mt4 -p exited $?"; }
roundtrip mtp.quz -pTopSecret9
echo "cli_compress: ok"
