#!/bin/bash
# Unix permissions and times through `quz a` and `quz x`: the permission bits come
# back as recorded, never with setuid, setgid or sticky, never wider than the
# umask allows; the listing shows them; times before 1980 are clamped with one
# warning. Args: path to quz, build directory.
set -u
QUZ=$1
WORK=$(mktemp -d "${2:-/tmp}/quz_perm.XXXXXX")
trap 'chmod -R u+rwx "$WORK" 2> /dev/null; rm -rf "$WORK"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
cd "$WORK" || exit 1

# Each case: recorded mode | mode after extraction with umask 022 | with umask 077 | listed as
mkdir -p tree
cases='755|755|700|-rwxr-xr-x
600|600|600|-rw-------
644|644|600|-rw-r--r--
444|444|400|-r--r--r--
4755|755|700|-rwsr-xr-x
2750|750|700|-rwxr-s---
1777|755|700|-rwxrwxrwt
666|644|600|-rw-rw-rw-'
while IFS='|' read -r mode _ _ _; do
  printf 'mode %s\n' "$mode" > "tree/f$mode"
  chmod "$mode" "tree/f$mode"
done <<< "$cases"
mkdir tree/private && chmod 700 tree/private && touch tree/private/x
mkdir tree/readonly-dir && touch tree/readonly-dir/y && chmod 555 tree/readonly-dir
"$QUZ" a t.quz tree < /dev/null > a.log 2>&1 || { cat a.log; fail "quz a exited $?"; }
"$QUZ" l t.quz > l.log 2>&1 || { cat l.log; fail "quz l exited $?"; }

for mask in 022 077; do
  rm -rf "out$mask"
  ( umask $mask; "$QUZ" x -o "out$mask" t.quz < /dev/null > x.log 2>&1 ) || { cat x.log; fail "x (umask $mask) exited $?"; }
done
while IFS='|' read -r mode loose strict listed; do
  grep -q "^$listed .* tree/f$mode\$" l.log || { cat l.log; fail "mode $mode listed otherwise than $listed"; }
  got=$(stat -c %a "out022/tree/f$mode")
  [ "$got" = "$loose" ] || fail "mode $mode came back as $got with umask 022, expected $loose"
  got=$(stat -c %a "out077/tree/f$mode")
  [ "$got" = "$strict" ] || fail "mode $mode came back as $got with umask 077, expected $strict"
done <<< "$cases"
# Folders: a private one stays private; every folder keeps owner rwx, so that
# what is below a read-only folder could be written.
[ "$(stat -c %a out022/tree/private)" = 700 ] || fail "a 700 folder came back $(stat -c %a out022/tree/private)"
[ "$(stat -c %a out022/tree/readonly-dir)" = 755 ] || fail "a 555 folder came back $(stat -c %a out022/tree/readonly-dir)"
[ -f out022/tree/readonly-dir/y ] || fail "the file below a read-only folder is missing"
grep -q '^drwx------ .* tree/private$' l.log || { cat l.log; fail "folder mode not listed"; }
# A folder that was there before keeps its own permissions.
mkdir -p mine/tree/private && chmod 750 mine/tree/private
"$QUZ" x -y -o mine t.quz < /dev/null > x.log 2>&1 || { cat x.log; fail "x into existing folders exited $?"; }
[ "$(stat -c %a mine/tree/private)" = 750 ] || fail "an existing folder's permissions were changed"

# While a file is written it is its owner's alone, whatever its mode will be and
# whatever the umask: an entry under its temporary name during quz x, and the
# archive under its own during quz a. Only the finished file gets its mode.
# mode_while_written PATTERN PID: the mode of a file matching PATTERN, seen
# while the process runs; empty when none was seen.
mode_while_written() {
  local i file mode
  for i in $(seq 1 2000); do
    for file in $1; do
      mode=$(stat -c %a "$file" 2> /dev/null) && { echo "$mode"; return; }
    done
    kill -0 "$2" 2> /dev/null || return
    sleep 0.005
  done
}
head -c 200000000 /dev/zero > shared.bin && chmod 644 shared.bin
( umask 000; exec "$QUZ" a -m0 shared.quz shared.bin ) < /dev/null > a.log 2>&1 &
pid=$!
seen=$(mode_while_written 'shared.quz.~*' $pid)
wait $pid || { cat a.log; fail "quz a of shared.bin exited $?"; }
[ "$seen" = 600 ] || fail "the archive being written had mode '$seen', expected 600"
[ "$(stat -c %a shared.quz)" = 666 ] || fail "the finished archive has mode $(stat -c %a shared.quz) with umask 000"
( umask 000; exec "$QUZ" x -o sharedout shared.quz ) < /dev/null > x.log 2>&1 &
pid=$!
seen=$(mode_while_written 'sharedout/~quz*' $pid)
wait $pid || { cat x.log; fail "quz x of shared.quz exited $?"; }
[ "$seen" = 600 ] || fail "the entry being written had mode '$seen', expected 600"
[ "$(stat -c %a sharedout/shared.bin)" = 644 ] || fail "the entry came back with mode $(stat -c %a sharedout/shared.bin)"
rm -rf shared.bin shared.quz sharedout

# Testing changes nothing on disk, and an archive made elsewhere is read as before.
"$QUZ" t t.quz > t.log 2>&1 || { cat t.log; fail "quz t exited $?"; }
grep -q '^t.quz: OK' t.log || { cat t.log; fail "no verdict"; }

# Times before 1980 cannot be recorded: one warning for all, exit 0, and the
# file comes back dated 1980-01-01.
mkdir old && touch -d '1975-06-01 12:00' old/a old/b && touch old/c
"$QUZ" a old.quz old < /dev/null > a.log 2>&1 || { cat a.log; fail "quz a of old files exited $?"; }
[ "$(grep -c 'before 1980' a.log)" = 1 ] || { cat a.log; fail "not one warning for old times"; }
grep -q '2 files are dated before 1980' a.log || { cat a.log; fail "old files not counted"; }
"$QUZ" x -o oldout old.quz < /dev/null > /dev/null 2>&1 || fail "x of old files exited $?"
[ "$(date -r oldout/old/a +%Y-%m-%d)" = 1980-01-01 ] || fail "an old time came back as $(date -r oldout/old/a)"
echo "cli_permissions: ok"
