#!/bin/bash
# Links already in the destination, and files that only look like part of a
# volume set: `quz x` never writes outside the destination, never through a
# link, and never takes a stranger for the next volume.
# Args: path to quz, build directory.
set -u
QUZ=$1
WORK=$(mktemp -d "${2:-/tmp}/quz_links.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
cd "$WORK" || exit 1

mkdir -p src/sub
printf 'from the archive\n' > src/sub/x.txt
printf 'from the archive\n' > src/link.txt
printf 'from the archive\n' > src/hard.txt
( cd src && "$QUZ" a -s- ../a.quz sub/x.txt link.txt hard.txt ) > /dev/null 2>&1 || fail "quz a exited $?"

#   label | switches | prepare (in dest, $PWD/elsewhere outside) | expected code | file in dest holding the new data
cases=(
  "folder link|-y|ln -s ../elsewhere dest/sub|9|"
  "folder link, asking|-n|ln -s ../elsewhere dest/sub|9|"
  "file link|-y|ln -s ../elsewhere/target.txt dest/link.txt|0|link.txt"
  "hard link|-y|ln elsewhere/target.txt dest/hard.txt|0|hard.txt"
)
for row in "${cases[@]}"; do
  IFS='|' read -r label switches prepare want written <<< "$row"
  rm -rf dest elsewhere
  mkdir dest elsewhere
  printf 'outside\n' > elsewhere/target.txt
  $prepare
  "$QUZ" x $switches -o dest a.quz < /dev/null > run.log 2>&1
  code=$?
  [ $code -eq "$want" ] || { cat run.log; fail "$label: exited $code, expected $want"; }
  [ "$(ls elsewhere)" = target.txt ] || { ls elsewhere; fail "$label: a file appeared outside"; }
  grep -q '^outside$' elsewhere/target.txt || fail "$label: the file outside was changed"
  if [ "$want" -eq 9 ]; then
    grep -q 'a folder on its path is a link' run.log || { cat run.log; fail "$label: no reason given"; }
  fi
  if [ -n "$written" ]; then
    [ -f "dest/$written" ] && [ ! -L "dest/$written" ] || fail "$label: $written is not a new file"
    grep -q 'from the archive' "dest/$written" || fail "$label: $written lacks the new data"
  fi
done

# A set whose second part was replaced by an ordinary archive of that name.
head -c 150000 /dev/urandom > src/c.bin
"$QUZ" a -m0 -v50k vol.quz src/c.bin > /dev/null 2>&1 || fail "quz a -v exited $?"
rm vol.part2.quz
"$QUZ" a -m0 vol.part2.quz src/sub > /dev/null 2>&1 || fail "quz a stranger exited $?"
"$QUZ" x -o volout vol.part1.quz < /dev/null > vol.log 2>&1
code=$?
[ $code -ne 0 ] || fail "a stranger was taken for the next volume"
grep -q 'is not the next volume' vol.log || { cat vol.log; fail "no message for the stranger"; }
[ ! -e volout/src/c.bin ] || fail "an incomplete file was left"
echo "cli_links: ok"
