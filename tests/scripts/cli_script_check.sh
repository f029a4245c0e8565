#!/bin/bash
# An installer's script is checked as the installer will read it (a warning per
# line, exit code 1, the installer still written), and -C stores a folder's
# contents at the top, where the script's Setup and shortcuts find them. Exit 77
# when the last part, the README's command with the module built into quz,
# cannot run. Args: path to quz, build directory.
set -u
QUZ=$1
SOURCE=$(cd "$(dirname "$0")/../.." && pwd)
WORK=$(mktemp -d "${2:-/tmp}/quz_script_check.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
cd "$WORK" || exit 1

# run CODE COMMAND...: stdin from /dev/null, output in out.log and err.log.
run() {
  local want=$1
  shift
  timeout 60 "$@" < /dev/null > out.log 2> err.log
  local got=$?
  [ $got -eq "$want" ] || { cat out.log err.log; fail "'$*' exited $got, expected $want"; }
}

mkdir -p myapp/doc
printf 'MZ the application\r\n' > myapp/myapp.exe
printf 'Read me\r\n' > myapp/readme.txt
printf 'The manual\r\n' > myapp/doc/manual.txt
cp "$SOURCE/docs/sample-script.txt" script.txt
# Any prefix without an archive signature stands in for the module.
head -c 40000 /dev/zero | tr '\0' 'M' > module.bin

# The documented way: the folder's contents at the top, and a clean script
# prints nothing.
run 0 "$QUZ" a -sfx module.bin -z script.txt setup.exe -C myapp .
[ -s err.log ] && { cat err.log; fail "the sample script is not clean"; }
run 0 "$QUZ" l setup.exe
grep -q ' myapp\.exe$' out.log || { cat out.log; fail "myapp.exe is not at the top"; }
grep -q ' doc/manual\.txt$' out.log || { cat out.log; fail "doc/manual.txt is not below the top"; }
grep -q ' myapp/' out.log && { cat out.log; fail "the folder itself was stored"; }
run 0 "$QUZ" x -o out setup.exe
diff -r myapp out > /dev/null || fail "the installer extracts other files"

# The folder itself: Setup and both shortcuts miss myapp.exe. One warning per
# line with its number, exit code 1, and the installer is still written.
run 1 "$QUZ" a -sfx module.bin -z script.txt folder.exe myapp
setup_line=$(grep -n '^Setup=' script.txt | cut -d: -f1)
grep -qx "quz: script.txt:$setup_line: Setup program myapp.exe is not in the archive; myapp/myapp.exe is (quz a -C myapp . stores the contents of myapp at the top)" err.log \
  || { cat err.log; fail "no warning for the Setup program"; }
for line in $(grep -n '^Shortcut=' script.txt | cut -d: -f1); do
  grep -q "^quz: script.txt:$line: Shortcut target myapp.exe is not in the archive; myapp/myapp.exe is" err.log \
    || { cat err.log; fail "no warning for the shortcut on line $line"; }
done
[ "$(wc -l < err.log)" -eq 3 ] || { cat err.log; fail "other warnings than the three misses"; }
run 0 "$QUZ" t folder.exe

# Typos and values out of range, in a CR LF script.
printf 'Titel=My App\r\nPath=My App\r\nOverwrite=yes\r\nSetup=myapp.exe\r\n' > typo.txt
run 1 "$QUZ" a -sfx module.bin -z typo.txt typo.exe -C myapp .
grep -qx "quz: typo.txt:1: 'Titel' is no command and the installer ignores the line; did you mean Title?" err.log \
  || { cat err.log; fail "no warning for the misspelt keyword"; }
grep -q "^quz: typo.txt:3: the installer skips Overwrite=yes" err.log \
  || { cat err.log; fail "no warning for the Overwrite value"; }
[ "$(wc -l < err.log)" -eq 2 ] || { cat err.log; fail "other warnings than the two faults"; }
run 0 "$QUZ" l typo.exe
grep -q '^Titel=My App' out.log || { cat out.log; fail "the script was not stored as given"; }

# Without -sfx the comment is no script and is not checked.
run 0 "$QUZ" a -z typo.txt plain.quz -C myapp .
[ -s err.log ] && { cat err.log; fail "a plain archive's comment was checked"; }

# -C repeated: a relative folder is taken from the one before; the archive stays
# in the current folder.
run 0 "$QUZ" a parts.quz -C myapp readme.txt -C doc manual.txt
[ -f parts.quz ] || fail "the archive was not written in the current folder"
run 0 "$QUZ" l parts.quz
grep -q ' readme\.txt$' out.log && grep -q ' manual\.txt$' out.log && ! grep -q ' [a-z]*/' out.log \
  || { cat out.log; fail "the repeated -C did not store both files at the top"; }
# A folder that is not there: an open error naming it.
run 6 "$QUZ" a missing.quz -C nowhere .
grep -q 'nowhere' err.log || { cat err.log; fail "the missing folder is not named"; }

# The README's command, word for word, with the module built into quz.
timeout 60 "$QUZ" a -sfx -z script.txt readme.exe -C myapp . < /dev/null > out.log 2> err.log
code=$?
if [ $code -ne 0 ] && grep -q '^quz: this quz has no installer module built in' err.log; then
  echo "cli_script_check: skipped the README's command: this quz has no built-in module"
  exit 77
fi
[ $code -eq 0 ] && [ ! -s err.log ] || { cat err.log; fail "the README's command exited $code"; }
run 0 "$QUZ" t readme.exe
echo "cli_script_check: ok"
