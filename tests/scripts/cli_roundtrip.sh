#!/bin/bash
# Round trips through `quz a` and `quz x`/`t`/`l`: a tree with odd names (non-ASCII,
# spaces, deep folders, empty files and folders), a volume set and an installer.
# Args: path to quz, build directory.
set -u
QUZ=$1
WORK=$(mktemp -d "${2:-/tmp}/quz_roundtrip.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
cd "$WORK" || exit 1

# A tree with the names that go wrong first.
mkdir -p "src/tree/with space/d1/d2/d3/d4/d5/d6/d7/d8" "src/tree/empty folder" \
         "src/tree/Ünïcödé/Журнал" "src/tree/中文"
printf 'hello\n' > "src/tree/plain.txt"
: > "src/tree/empty file"
printf 'deep\n' > "src/tree/with space/d1/d2/d3/d4/d5/d6/d7/d8/deep file.txt"
printf 'résumé €\n' > "src/tree/Ünïcödé/Журнал/€ price.txt"
printf 'emoji\n' > "src/tree/中文/😀.txt"
head -c 300000 /dev/urandom > "src/tree/random.bin"
touch -d '2021-03-04 05:06:07.123456700' "src/tree/plain.txt"

( cd src && "$QUZ" a ../tree.quz tree ) > add.log 2>&1 || { cat add.log; fail "quz a exited $?"; }
"$QUZ" t tree.quz < /dev/null > test.log 2>&1 || { cat test.log; fail "quz t exited $?"; }
"$QUZ" x -o out tree.quz < /dev/null > x.log 2>&1 || { cat x.log; fail "quz x exited $?"; }
diff -r src/tree out/tree || fail "extracted tree differs"
[ -d "out/tree/empty folder" ] || fail "empty folder lost"
[ -f "out/tree/empty file" ] && [ ! -s "out/tree/empty file" ] || fail "empty file lost"
# Modification times come back to 100 ns, the precision of the extended time.
[ "$(stat -c %y src/tree/plain.txt)" = "$(stat -c %y out/tree/plain.txt)" ] || fail "mtime differs"

# Without -o the current folder is the destination; -o creates missing folders.
mkdir here
( cd here && "$QUZ" x ../tree.quz < /dev/null > /dev/null 2>&1 ) || fail "x into . exited $?"
diff -r src/tree here/tree || fail "extraction into the current folder differs"
"$QUZ" x -o "new/deeper dir" tree.quz < /dev/null > /dev/null 2>&1 || fail "x -o new exited $?"
diff -r src/tree "new/deeper dir/tree" || fail "extraction into a new folder differs"

"$QUZ" l tree.quz > list.txt 2> list.err || fail "quz l exited $?"
grep -q 'tree/Ünïcödé/Журнал/€ price.txt$' list.txt || { cat list.txt; fail "Unicode name not listed"; }
grep -q '^drwx.* D\.\.\. tree/empty folder$' list.txt || { cat list.txt; fail "folder line"; }
grep -q '^6 files, 14 folders' list.txt || { cat list.txt; fail "totals line"; }

# Existing files: -n keeps them, -y replaces them, -r writes beside them.
printf 'changed\n' > out/tree/plain.txt
# Every kept file is named and counted, and the run ends with a warning (1).
"$QUZ" x -n -oout tree.quz < /dev/null > /dev/null 2> xn.log
code=$?
[ $code -eq 1 ] || { cat xn.log; fail "x -n exited $code"; }
grep -q changed out/tree/plain.txt || fail "-n replaced a file"
grep -q '^quz: out/tree/plain.txt: exists; kept' xn.log || { cat xn.log; fail "-n kept silently"; }
grep -q '^quz: 6 existing files were kept' xn.log || { cat xn.log; fail "no summary of kept files"; }
# (-r on a small archive: automatic names are built from the narrow name, which
# cannot hold every character of the tree above.)
( cd src && "$QUZ" a ../small.quz tree/plain.txt ) > /dev/null 2>&1 || fail "small a exited $?"
"$QUZ" x -r -o out small.quz < /dev/null > xr.log 2>&1
code=$?
[ $code -eq 0 ] || { cat xr.log; fail "x -r exited $code"; }
grep -q changed out/tree/plain.txt || fail "-r replaced a file"
ls out/tree | grep -q '^plain(1)\.txt$' || { ls out/tree; fail "-r made no new name"; }
"$QUZ" x -y -o out tree.quz < /dev/null > /dev/null 2>&1 || fail "x -y exited $?"
grep -q hello out/tree/plain.txt || fail "-y kept the old file"
# Without a terminal the default (ask) never waits and keeps the file.
printf 'changed\n' > out/tree/plain.txt
timeout 20 "$QUZ" x -o out tree.quz < /dev/null > /dev/null 2> xa.log
code=$?
[ $code -ne 124 ] || fail "x waited for an answer without a terminal"
[ $code -eq 1 ] || { cat xa.log; fail "keeping files without a terminal exited $code"; }
grep -q 'Extracting' xa.log && { cat xa.log; fail "a kept file was reported as extracted"; }
grep -q changed out/tree/plain.txt || fail "unanswered question replaced a file"

# Volumes: a set of small parts that extracts to the same tree.
# (Not solid, so that the split entry's flags read as in the listing below.)
( cd src && "$QUZ" a -s- -v64k ../vol.quz tree ) > /dev/null 2>&1 || fail "quz a -v exited $?"
[ -f vol.part1.quz ] && [ -f vol.part4.quz ] || { ls; fail "volumes missing"; }
for v in vol.part*.quz; do
  [ "$(stat -c %s "$v")" -le 65536 ] || fail "$v is larger than the volume size"
done
"$QUZ" x -o outv vol.part1.quz < /dev/null > xv.log 2>&1 || { cat xv.log; fail "volume x exited $?"; }
diff -r src/tree outv/tree || fail "volume set extracts differently"
"$QUZ" l vol.part1.quz > vlist.txt 2>/dev/null || fail "volume l exited $?"
grep -q '^6 files, 14 folders' vlist.txt || { cat vlist.txt; fail "volume totals"; }
grep -q ' \.\.[+]\. tree/random.bin$' vlist.txt || { cat vlist.txt; fail "split marker"; }

# An installer: any prefix without a signature stands in for the module.
head -c 40000 /dev/zero | tr '\0' 'M' > module.bin
printf 'Title=Demo\nText\n{\nrésumé\n}\n' > script.txt
( cd src && "$QUZ" a -z ../script.txt -sfx ../module.bin ../setup.exe tree ) > /dev/null 2>&1 \
  || fail "quz a -sfx exited $?"
cmp -n 40000 module.bin setup.exe || fail "module not at the start"
"$QUZ" x -o outs setup.exe < /dev/null > /dev/null 2>&1 || fail "installer x exited $?"
diff -r src/tree outs/tree || fail "installer extracts differently"
"$QUZ" l setup.exe > slist.txt 2>/dev/null || fail "installer l exited $?"
grep -q '^résumé$' slist.txt || { cat slist.txt; fail "comment not listed"; }

# An installer split into volumes continues with .quz names.
( cd src && "$QUZ" a -v100k -sfx ../module.bin ../big.exe tree ) > /dev/null 2>&1 \
  || fail "quz a -v -sfx exited $?"
[ -f big.part1.exe ] && [ -f big.part2.quz ] || { ls; fail "installer volume names"; }
"$QUZ" t big.part1.exe < /dev/null > /dev/null 2>&1 || fail "installer volumes test exited $?"
echo "cli_roundtrip: ok"
