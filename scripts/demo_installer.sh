#!/usr/bin/env bash
# Makes a small installer from sample files and extracts it twice: with the quz
# tool and with the module itself under Wine (-s2 -dDIR). Both results are
# compared with the originals.
#   demo_installer.sh QUZ QUZSFX_EXE WORKDIR [--check]
# Without --check it reports and always succeeds (steps that need parts not yet
# built print a notice); with --check any difference or failure fails the script.
set -uo pipefail
quz="$1"; module="$2"; work="$3"; check="${4:-}"
export WINEDEBUG=-all WINEDLLOVERRIDES=mshtml=d
# A Wine prefix of the build's own: a shared one may belong to a display that is
# gone, where no window can be made.
if [ -f "$module" ]; then
  export WINEPREFIX="${WINEPREFIX:-$(cd "$(dirname "$module")" && pwd)/wineprefix}"
fi

status=0
fail() {
  echo "demo: FAILED: $*"
  status=1
}
notice() { echo "demo: notice: $*"; }

rm -rf "$work"
mkdir -p "$work/src/docs" "$work/src/bin"
cd "$work"
printf 'Quz demo installer\r\nversion 1\r\n' > src/readme.txt
for i in $(seq 1 400); do echo "line $i of a text that packs well"; done > src/docs/manual.txt
head -c 70000 /dev/urandom > src/bin/random.dat
: > src/docs/empty.txt
cat > script.txt <<'SCRIPT'
Title=Quz demo installer
Text
{
This <b>demo</b> installs three files.
}
SCRIPT

if [ ! -x "$quz" ]; then
  notice "the quz tool is not built yet ($quz)"
  [ "$check" = --check ] && exit 1 || exit 0
fi
if [ ! -f "$module" ]; then
  notice "the Windows module is not built yet ($module)"
  [ "$check" = --check ] && exit 1 || exit 0
fi

echo "demo: quz a -z script.txt -sfx $(basename "$module") demo.exe readme.txt docs bin"
if ! (cd src && "$quz" a -z ../script.txt -sfx "$module" ../demo.exe readme.txt docs bin); then
  notice "creating the installer failed (archive creation may not be complete yet)"
  [ "$check" = --check ] && exit 1 || exit 0
fi
echo "demo: demo.exe is $(stat -c %s demo.exe) bytes (module $(stat -c %s "$module"))"

"$quz" l demo.exe || notice "listing is not available yet"

mkdir -p out_quz
"$quz" x -y -o out_quz demo.exe
rc=$?
echo "demo: quz x exit code $rc"
[ $rc = 0 ] || fail "quz x exit code $rc"
if diff -r src out_quz >/dev/null; then
  echo "demo: quz x reproduced every file"
else
  fail "quz x output differs from the originals"
fi

# QUZ_WINE names the loader (wine64 for a 64-bit module).
wine="${QUZ_WINE:-wine}"
if ! command -v "$wine" >/dev/null; then
  notice "wine is not installed"
  exit $status
fi
"$wine" wineboot -i >/dev/null 2>&1 || true
# Wine maps the root of the Unix file system to drive Z:.
dest_win="Z:$(echo "$work/out_sfx" | tr / '\\')"
mkdir -p out_sfx
timeout 120 "$wine" "$work/demo.exe" -s2 "-d$dest_win"
rc=$?
echo "demo: demo.exe -s2 -d$dest_win exit code $rc"
[ $rc = 0 ] || fail "module exit code $rc"
if diff -r src out_sfx >/dev/null; then
  echo "demo: the module reproduced every file"
else
  fail "module output differs from the originals"
  diff -r src out_sfx | head -10
fi
echo "demo: extracted by the module:"
(cd out_sfx && find . -type f -printf '  %p %s bytes\n' | sort)

# One flipped byte inside a stored file's data: the module must end with the CRC
# error code (3), not with success.
# random.dat does not compress, so it is kept as stored data by a stored-only copy.
(cd src && "$quz" a -m0 -z ../script.txt -sfx "$module" ../stored.exe readme.txt docs bin > /dev/null) \
  || fail "quz a -m0 failed"
python3 - "$work/stored.exe" "$work/src/bin/random.dat" "$work/damaged.exe" <<'PY'
import sys
data = bytearray(open(sys.argv[1], "rb").read())
probe = open(sys.argv[2], "rb").read()[:64]
at = data.find(probe)
if at < 0:
    sys.exit("the stored data was not found")
data[at + 1000] ^= 0xFF
open(sys.argv[3], "wb").write(data)
PY
mkdir -p out_damaged
# The run ends with a report the user must close (message box, then Close); the
# dialog driver of the Windows build presses them when it is there.
driver="$(dirname "$module")/tests/ui_driver.exe"
if [ -f "$driver" ]; then
  timeout 120 "$wine" "$driver" "$work/damaged.exe" "-s2 \"-dZ:$(echo "$work/out_damaged" | tr / '\\')\"" \
    "wait:Error" "click:2" "wait:Quz demo installer" "click:1"
else
  timeout 120 "$wine" "$work/damaged.exe" -s2 "-dZ:$(echo "$work/out_damaged" | tr / '\\')"
fi
rc=$?
echo "demo: damaged installer exit code $rc (3 expected: CRC failed)"
[ $rc = 3 ] || fail "damaged installer exit code $rc"

if [ "$check" = --check ]; then exit $status; fi
exit 0
