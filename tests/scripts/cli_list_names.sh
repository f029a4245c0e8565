#!/bin/bash
# Names in a listing come from whoever made the archive: printed to a file or a
# pipe, a line break in one must not forge a line of the listing, and controls
# must not reach a terminal that reads the file later.
# Args: path to quz, build directory.
set -u
QUZ=$1
WORK=$(mktemp -d "${2:-/tmp}/quz_list_names.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
cd "$WORK" || exit 1

printf 'payload\n' > evilXnameXfake.txt
"$QUZ" a plain.quz evilXnameXfake.txt > /dev/null 2>&1 || fail "quz a exited $?"
# The stored name gets a line break and an escape in place of the two X, and
# its header CRC is made right again: an archive anyone could make.
/usr/bin/python3 - <<'PY' || fail "could not make the archive"
import zlib
data = bytearray(open("plain.quz", "rb").read())
at = data.find(b"evilXnameXfake.txt")
assert at > 0
data[at + 4] = 0x0A
data[at + 9] = 0x1B
start = at - 32  # the file header's fixed part comes before the name
size = data[start + 5] | data[start + 6] << 8
crc = zlib.crc32(bytes(data[start + 2:start + size])) & 0xFFFF
data[start:start + 2] = bytes((crc & 0xFF, crc >> 8))
open("evil.quz", "wb").write(data)
PY
"$QUZ" t evil.quz > /dev/null 2>&1 || fail "the changed archive does not test clean"

"$QUZ" l evil.quz > list.txt 2> list.err || { cat list.err; fail "quz l exited $?"; }
grep -q 'evil\\x0Aname\\x1Bfake\.txt$' list.txt || { cat -A list.txt; fail "the name is not shown escaped"; }
grep -q '^name' list.txt && { cat -A list.txt; fail "a name forged a line of the listing"; }
grep -q $'\x1B' list.txt && { cat -A list.txt; fail "an escape reached the listing"; }
exit 0
