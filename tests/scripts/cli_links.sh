#!/bin/bash
# `quz a` over trees with symbolic links: links to files are stored as the files
# they lead to, links to folders are left out with a warning unless -h, loops and
# broken links are warnings, and no tree of links makes the walk run away.
# Args: path to quz, build directory.
set -u
QUZ=$1
WORK=$(mktemp -d "${2:-/tmp}/quz_links.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
cd "$WORK" || exit 1

mkdir -p tree/real/deep ext
printf 'payload\n' > tree/real/deep/file.txt
printf 'outside\n' > ext/out.txt
ln -s real/deep/file.txt tree/file-link
ln -s ../ext tree/folder-link
ln -s .. tree/real/up            # back to tree: a loop when followed
ln -s ../.. tree/real/deep/top   # two levels back: tree again
ln -s missing tree/broken
mkdir -p twin && ln -s .. twin/a && ln -s .. twin/b   # two links up, side by side

# Memory is capped (1 GB of address space): a walk that grows with a looping
# tree fails instead of taking the machine. A sanitizer build reserves more
# address space than that at start and runs without the cap.
cap=1000000
bash -c "ulimit -v $cap; \"\$0\" --version; exit \$?" "$QUZ" > /dev/null 2>&1 || cap=unlimited

# Each case: switches | paths | expected exit | stderr must match (or -) |
# listing must hold (or -) | listing must not hold (or -)
while IFS='|' read -r switches paths code says holds lacks; do
  rm -f t.quz
  ( ulimit -v $cap; timeout 60 "$QUZ" a $switches t.quz $paths ) < /dev/null > out.log 2> err.log
  got=$?
  [ $got -ne 124 ] || fail "a $switches $paths did not finish"
  [ $got -eq "$code" ] || { cat err.log; fail "a $switches $paths exited $got, expected $code"; }
  [ "$says" = - ] || grep -q -- "$says" err.log || { cat err.log; fail "a $switches $paths: no '$says'"; }
  "$QUZ" l t.quz > list.log 2>&1 || { cat list.log; fail "listing after a $switches $paths"; }
  [ "$holds" = - ] || grep -q -- "$holds" list.log || { cat list.log; fail "a $switches $paths: '$holds' not listed"; }
  [ "$lacks" = - ] || ! grep -q -- "$lacks" list.log || { cat list.log; fail "a $switches $paths: '$lacks' listed"; }
done <<'CASES'
|tree/real|1|tree/real/up: a link to a folder; not followed| tree/real/deep/file.txt$| tree/real/up
|tree|1|tree/folder-link: a link to a folder; not followed|-rw.* tree/file-link$|folder-link
|tree|1|tree/broken: a link to nothing (broken link)| tree/real/deep/file.txt$|broken
-h|tree|1|tree/real/up: a link to an enclosing folder (tree)| tree/folder-link/out.txt$| tree/real/up
-h|tree|1|tree/real/deep/top: a link to an enclosing folder (tree)|-| tree/real/deep/top
-h|twin|1|twin/b/twin: a link to an enclosing folder (twin)|^d.* twin$| twin/a/twin/
|tree/folder-link|0|-| tree/folder-link/out.txt$|-
-x folder-link -x broken -x up -x top|tree|0|-| tree/file-link$|folder-link
CASES

# The stored link is the file it leads to: the same bytes come back.
"$QUZ" a -f t.quz tree > /dev/null 2>&1
"$QUZ" x -o out t.quz < /dev/null > /dev/null 2>&1
[ -f out/tree/file-link ] && [ ! -L out/tree/file-link ] || fail "a file link did not come back as a file"
cmp -s out/tree/file-link tree/real/deep/file.txt || fail "a file link came back with other bytes"
# The archive named through a link: the link stays, and the archive it leads to
# (in another folder) is the one replaced, its temporary file written beside it.
mkdir -p store
"$QUZ" a -m0 store/real.quz ext > /dev/null 2>&1 || fail "quz a store/real.quz exited $?"
ln -s store/real.quz named.quz
"$QUZ" a -f -m0 named.quz tree/real/deep/file.txt < /dev/null > a.log 2>&1 ||
  { cat a.log; fail "quz a -f through a link exited $?"; }
[ -L named.quz ] || fail "the link under the archive's name was replaced by a file"
"$QUZ" l store/real.quz 2>&1 | grep -q 'file.txt' || fail "the archive behind the link was not replaced"
[ -z "$(find . -name '*.tmp')" ] || fail "temporary file left: $(find . -name '*.tmp')"
echo "cli_links: ok"
