#!/bin/bash
# Translated installers end to end: `quz lang template` unchanged gives the
# untranslated installer, an edited one renames the Install button where the
# module's loader finds it, and a malformed file is refused at its line.
# Args: path to quz, build directory.
set -u
QUZ=$1
BUILD=${2:-}
WORK=$(mktemp -d "${2:-/tmp}/quz_translation.XXXXXX")
trap '[ -n "${KEEP:-}" ] || rm -rf "$WORK"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
cd "$WORK" || exit 1

mkdir app
printf 'My App\r\n' > app/readme.txt
printf 'Title=Translated test\r\nPath=TranslatedTest\r\n' > script.txt

# The module inside quz, else one a build made beside this one, else a stand-in:
# where the table goes and how it is read does not depend on the module's code.
sfx=(-sfx)
"$QUZ" a -sfx -z script.txt probe.exe app < /dev/null > probe.log 2>&1 || {
  module=""
  for candidate in "$BUILD/../win/quzsfx.exe" "$BUILD/../win64/quzsfx.exe"; do
    [ -f "$candidate" ] && module=$candidate && break
  done
  if [ -z "$module" ]; then
    module=$WORK/standin.exe
    { printf 'MZ'; head -c 40000 /dev/zero; } > "$module"
  fi
  sfx=(-sfx "$module")
}

"$QUZ" lang template > lang.txt 2> err.log || { cat err.log; fail "quz lang template exited $?"; }
head -1 lang.txt | grep -q '^\*\*\*messages\*\*' || fail "the template does not start with the marker"
grep -q '^# Install$' lang.txt || fail "the template has no comment with the Install button's text"
grep -q '^077e53df="Install"$' lang.txt || fail "the Install button's entry is missing or has another key"
grep -q '^[0-9a-f]\{8\}="Extracting %s"$' lang.txt || fail "the messages are missing"

# Unchanged: the installer reads every text as the original.
"$QUZ" a "${sfx[@]}" -l lang.txt -z script.txt same.exe app < /dev/null > a.log 2>&1 \
  || { cat a.log; fail "quz a -sfx -l with the unchanged template exited $?"; }
"$QUZ" lang template same.exe > same.txt 2> err.log || { cat err.log; fail "no table found in same.exe"; }
cmp -s lang.txt same.txt || fail "the unchanged template does not read back as the originals"

# Renamed Install button, right to left; the archive is untouched by the table.
sed -e 's/^077e53df="Install"$/077e53df="\&Setup"/' -e 's/^50a17ae8="LTR"$/50a17ae8="RTL"/' \
  lang.txt > de.txt
"$QUZ" a "${sfx[@]}" -l de.txt -z script.txt setup.exe app < /dev/null > a.log 2>&1 \
  || { cat a.log; fail "quz a -sfx -l exited $?"; }
"$QUZ" lang template setup.exe > back.txt 2> err.log || { cat err.log; fail "no table found in setup.exe"; }
grep -q '^077e53df="&Setup"$' back.txt || fail "the installer does not rename the Install button"
grep -q '^50a17ae8="RTL"$' back.txt || fail "the installer is not right to left"
grep -q '^[0-9a-f]\{8\}="Cancel"$' back.txt || fail "an untouched text changed"
"$QUZ" t setup.exe > t.log 2>&1 || { cat t.log; fail "the translated installer does not test clean"; }
"$QUZ" x -o out setup.exe < /dev/null > x.log 2>&1 || { cat x.log; fail "quz x of the translated installer exited $?"; }
cmp -s app/readme.txt out/app/readme.txt || fail "the translated installer extracts other data"
table_at=$(grep -abo '\*\*\*messages\*\*' setup.exe | head -1 | cut -d: -f1)
archive_at=$(grep -abo 'Quz!' setup.exe | head -1 | cut -d: -f1)
[ -n "$table_at" ] && [ -n "$archive_at" ] && [ "$table_at" -lt "$archive_at" ] \
  || fail "the table is not before the archive ($table_at, $archive_at)"

# An installer without a table: the originals, with a warning.
"$QUZ" a "${sfx[@]}" -z script.txt plain.exe app < /dev/null > a.log 2>&1 || { cat a.log; fail "plain installer"; }
"$QUZ" lang template plain.exe > plain.txt 2> err.log
code=$?
[ $code -eq 1 ] || fail "lang template of an installer without a table exited $code"
grep -q 'holds no translation table' err.log || fail "no warning about the missing table"
cmp -s lang.txt plain.txt || fail "the template of an untranslated installer differs"

# Malformed files: the reason at the line, exit 2, nothing written.
check_refused() {  # file line reason
  rm -f bad.exe
  "$QUZ" a "${sfx[@]}" -l "$1" -z script.txt bad.exe app < /dev/null > bad.log 2>&1
  local code=$?
  [ $code -eq 2 ] || { cat bad.log; fail "$1 exited $code, not 2"; }
  grep -q "^quz: $1:$2: $3" bad.log || { cat bad.log; fail "$1: no 'quz: $1:$2: $3'"; }
  [ ! -e bad.exe ] || fail "$1: an installer was written"
}
sed 's/^077e53df="Install"$/077e53df="Setup/' lang.txt > open.txt
check_refused open.txt "$(grep -n '^077e53df=' open.txt | cut -d: -f1)" 'the text has no closing quote'
sed 's/^\([0-9a-f]\{8\}\)="Extracting %s"$/\1="Extraction"/' lang.txt > lost.txt
check_refused lost.txt "$(grep -n '="Extraction"$' lost.txt | cut -d: -f1)" 'the translation must keep the placeholders'
printf '# mine\r\nInstall = Setup\r\n' > loose.txt
check_refused loose.txt 2 'expected an entry'
"$QUZ" a "${sfx[@]}" -l missing.txt -z script.txt bad.exe app < /dev/null > bad.log 2>&1
[ $? -eq 6 ] || fail "a missing translation file is not an open error"
grep -q '^quz: missing.txt: cannot read the translation file' bad.log || { cat bad.log; fail "no reason for the missing file"; }
echo "cli_translation: ok (${sfx[*]})"
