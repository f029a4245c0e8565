#!/bin/bash
# What quz says: every failing run ends with at least one line "quz: ..." on
# standard error that says why; successful runs are quiet unless -v; names that
# cannot work (pipes, folders, non-archives, standard input) are refused rather
# than rewritten or half read. Args: path to quz, build directory.
set -u
QUZ=$1
WORK=$(mktemp -d "${2:-/tmp}/quz_messages.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
cd "$WORK" || exit 1

mkdir -p d/sub
printf 'one\n' > d/a.txt
printf 'two\n' > d/sub/b.txt
head -c 120000 /dev/urandom > d/sub/c.bin
"$QUZ" a -s- good.quz d < /dev/null > out.log 2>&1 || { cat out.log; fail "quz a exited $?"; }
[ -s out.log ] && { cat out.log; fail "quz a without -v printed something"; }
"$QUZ" a -s- -v50k vol.quz d < /dev/null > /dev/null 2>&1 || fail "quz a -v50k exited $?"
"$QUZ" a -hpSecret7 hidden.quz d < /dev/null > /dev/null 2>&1 || fail "quz a -hp exited $?"
"$QUZ" a -pSecret7 locked.quz d < /dev/null > /dev/null 2>&1 || fail "quz a -p exited $?"
printf 'not an archive\n' > notes.txt
cp notes.txt notes.orig
printf 'Secret7\n' > pw.txt

# Each case: exit code | stderr must match | command (run through bash, stdin
# from /dev/null unless the command redirects it).
while IFS='|' read -r code says command; do
  timeout 60 bash -o pipefail -c "$command" < /dev/null > out.log 2> err.log
  got=$?
  [ $got -ne 124 ] || fail "'$command' hung"
  [ $got -eq "$code" ] || { cat out.log err.log; fail "'$command' exited $got, expected $code"; }
  if [ "$code" -ne 0 ]; then
    grep -q '^quz: ' err.log || { cat err.log; fail "'$command' exited $got without saying why"; }
  fi
  [ "$says" = - ] || grep -q -- "$says" err.log || { cat err.log; fail "'$command': no '$says'"; }
done <<CASES
6|^quz: missing.quz: cannot open: no such file|"$QUZ" x missing.quz
6|^quz: d: cannot open: it is a folder|"$QUZ" t d
6|^quz: cannot read an archive from standard input|"$QUZ" l - < good.quz
6|^quz: /dev/stdin: cannot read an archive from a pipe|cat good.quz | "$QUZ" l /dev/stdin
2|^quz: notes.txt: not an archive|"$QUZ" t notes.txt
7|^quz: cannot write an archive to standard output|"$QUZ" a - d
9|^quz: /dev/stdout: not a regular file|"$QUZ" a /dev/stdout d | cat
9|^quz: notes.txt: exists and is not an archive; not replaced|"$QUZ" a notes.txt d
9|^quz: good.quz: exists; give -f to replace it|"$QUZ" a good.quz d/a.txt
9|^quz: d: is a folder|"$QUZ" a d d/a.txt
7|^quz: -y and -n cannot be combined|"$QUZ" x -y -n good.quz
7|^quz: unknown switch|"$QUZ" l -q good.quz
255|^quz: hidden.quz: the archive's headers are encrypted; give the password with -p|"$QUZ" l hidden.quz
255|^quz: .*: the file is encrypted; give the password with -p|"$QUZ" t locked.quz
3|CRC failed in the encrypted file|"$QUZ" t -pwrong locked.quz
0|-|"$QUZ" t --password-file pw.txt locked.quz
0|-|"$QUZ" t --password-file - hidden.quz < pw.txt
6|^quz: nopw.txt: cannot read the password file|"$QUZ" t --password-file nopw.txt locked.quz
3|CRC failed in the encrypted file|"$QUZ" t -p密码 locked.quz
2|^quz: the password is not valid UTF-8|"$QUZ" t -p$'\xe4' locked.quz
255|^quz: the password is not valid UTF-8|"$QUZ" a -p$'\xe4' bad.quz d
0|-|"$QUZ" a -p密码 cjk.quz d
0|-|"$QUZ" t -p密码 cjk.quz
3|CRC failed in the encrypted file|"$QUZ" t -pmima cjk.quz
CASES
cmp -s notes.txt notes.orig || fail "a file that is not an archive was changed"
# No password was given: nothing may call it wrong.
"$QUZ" t locked.quz < /dev/null > out.log 2> err.log
grep -q 'Wrong password' err.log && { cat err.log; fail "a password nobody gave was called wrong"; }
[ ! -e bad.quz ] || fail "an archive was made with a password that was refused"

# A missing volume is named; a later volume alone says what it is missing.
mv vol.part2.quz away.quz
"$QUZ" x -o volout vol.part1.quz < /dev/null > out.log 2> err.log
[ $? -ne 0 ] || fail "a set with a missing volume extracted cleanly"
grep -q '^quz: the next volume .*vol.part2.quz is missing' err.log || { cat err.log; fail "the missing volume is not named"; }
mv away.quz vol.part2.quz
"$QUZ" t vol.part2.quz < /dev/null > out.log 2> err.log
code=$?
[ $code -ne 0 ] || fail "a second volume alone tested clean"
grep -q '^quz: vol.part2.quz: not the first volume' err.log || { cat err.log; fail "quz t of a second volume exited $code without saying why"; }

# Quiet by default, -v names the files, and quz t ends with a verdict.
"$QUZ" x -o q good.quz < /dev/null > out.log 2> err.log || fail "x exited $?"
[ -s out.log ] || [ -s err.log ] && { cat out.log err.log; fail "a clean extraction was not quiet"; }
"$QUZ" x -v -y -o q good.quz < /dev/null > out.log 2> err.log || fail "x -v exited $?"
grep -q '^Extracting d/sub/b.txt$' err.log || { cat err.log; fail "-v did not name the files with '/'"; }
"$QUZ" t good.quz < /dev/null > out.log 2> err.log || fail "t exited $?"
grep -q '^good.quz: OK, 5 entries tested$' out.log || { cat out.log; fail "no verdict from quz t"; }
"$QUZ" --version > out.log || fail "--version exited $?"
grep -q '^quz [0-9]' out.log || fail "--version printed $(cat out.log)"

# The archive is written under the name given: no extension is added.
"$QUZ" a plain d/a.txt < /dev/null > /dev/null 2>&1 || fail "a plain exited $?"
[ -f plain ] && [ ! -e plain.quz ] || fail "the archive name was rewritten"
# -f replaces an archive.
"$QUZ" a -f good.quz d/a.txt < /dev/null > /dev/null 2>&1 || fail "a -f exited $?"
"$QUZ" l good.quz | grep -q '^1 files' || fail "a -f did not replace the archive"

# While quz runs, its command line does not show the password. Counting text
# keeps -m5 busy for seconds (random data would be stored at once, a repeated
# line packed at once, and the run be over before it is looked at).
seq 1 4000000 > big.txt
"$QUZ" a -m5 -pHideMe123 big.quz big.txt < /dev/null > /dev/null 2>&1 &
pid=$!
sleep 0.5
tr '\0' ' ' < /proc/$pid/cmdline > cmd.txt 2> /dev/null
kill $pid 2> /dev/null
wait $pid 2> /dev/null
if grep -q qemu cmd.txt; then
  # Under a user-mode emulator /proc shows the emulator's own copy of the
  # arguments, which the program cannot reach.
  :
else
  [ -s cmd.txt ] || fail "quz a ended before its command line could be read"
  grep -q HideMe123 cmd.txt && fail "the password is readable in /proc: $(cat cmd.txt)"
  grep -q -- '-p\*\*\*' cmd.txt || { cat cmd.txt; fail "the command line was not rewritten"; }
fi
echo "cli_messages: ok"
