#!/bin/bash
# Member selection: `quz x|t|l ARCHIVE [MEMBER...]` with names and wildcards,
# -x to leave out, and a member that selects nothing reported as a warning.
# Args: path to quz, build directory.
set -u
QUZ=$1
WORK=$(mktemp -d "${2:-/tmp}/quz_select.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
cd "$WORK" || exit 1

mkdir -p d/doc/api d/src
for f in d/readme.txt d/doc/guide.txt d/doc/api/ref.txt d/src/main.c d/src/util.c d/src/util.h; do
  printf '%s\n' "$f" > "$f"
done
"$QUZ" a t.quz d < /dev/null > /dev/null 2>&1 || fail "quz a exited $?"

# Each case: command and arguments after the archive | exit | files expected
# (space separated, sorted) in the listing or extraction. No globbing: the
# wildcards are for quz.
set -f
while IFS='|' read -r args code want; do
  for command in l x t; do
    rm -rf out
    if [ $command = x ]; then
      "$QUZ" x -o out t.quz $args < /dev/null > out.log 2> err.log
    else
      "$QUZ" $command t.quz $args < /dev/null > out.log 2> err.log
    fi
    got=$?
    [ $got -eq "$code" ] || { cat out.log err.log; fail "$command t.quz $args exited $got, expected $code"; }
    [ $code -eq 0 ] || grep -q '^quz: .*no' err.log || { cat err.log; fail "$command $args: no reason"; }
    case $command in
      l) files=$(grep '^-' out.log | grep -v '^---' | awk '{print $NF}' | sort | tr '\n' ' ') ;;
      x) files=$( (cd out 2> /dev/null && find . -type f | sed 's|^\./||' | sort) | tr '\n' ' ') ;;
      t) continue ;;
    esac
    [ "${files% }" = "$want" ] || fail "$command t.quz $args selected '${files% }', expected '$want'"
  done
done <<'CASES'
d/readme.txt|0|d/readme.txt
*.c|0|d/src/main.c d/src/util.c
d/src|0|d/src/main.c d/src/util.c d/src/util.h
d/doc/*.txt|0|d/doc/api/ref.txt d/doc/guide.txt
d/src/util.?|0|d/src/util.c d/src/util.h
-x *.txt|0|d/src/main.c d/src/util.c d/src/util.h
d/src -x *.h|0|d/src/main.c d/src/util.c
D/README.TXT|0|d/readme.txt
missing.txt|1|
CASES
set +f

# One member of two selects nothing: the listing names it, the rest is listed.
"$QUZ" l t.quz d/readme.txt nothing.txt > out.log 2> err.log
[ $? -eq 1 ] || fail "a partly matching listing did not warn"
grep -q '^quz: nothing.txt: no such entry' err.log || { cat err.log; fail "unmatched member not named"; }
grep -q ' d/readme.txt$' out.log || fail "the matching member was not listed"

# quz a -x leaves out what it matches; a mask without a folder matches anywhere.
"$QUZ" a -x '*.c' -x api ax.quz d < /dev/null > /dev/null 2>&1 || fail "a -x exited $?"
"$QUZ" l ax.quz > out.log 2>&1
grep -q '\.c$' out.log && fail "a -x '*.c' stored a .c file"
grep -q 'api' out.log && fail "a -x api stored the api folder"
grep -q ' d/src/util.h$' out.log || fail "a -x left out too much"
echo "cli_selection: ok"
