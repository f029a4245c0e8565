#!/bin/bash
# The installer builder end to end: `quz a -sfx` with the module built into quz
# (or a module file), an installer signed with osslsigncode that quz still
# tests and extracts, and, where a 64-bit module and wine64 exist, the signed
# installer's silent extraction. Args: path to quz, build directory.
set -u
QUZ=$1
BUILD=${2:-}
WORK=$(mktemp -d "${2:-/tmp}/quz_installer.XXXXXX")
trap '[ -n "${KEEP:-}" ] || rm -rf "$WORK"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
skip() { echo "cli_installer: skipped: $*"; exit 0; }
cd "$WORK" || exit 1

mkdir -p app/doc
printf 'My App\r\n' > app/readme.txt
for i in $(seq 1 300); do echo "line $i of the manual"; done > app/doc/manual.txt
head -c 30000 /dev/urandom > app/data.bin
printf 'Title=Signed test\r\nPath=SignedTest\r\n' > script.txt

# The module inside quz, or else the one a build made beside this one.
"$QUZ" a -sfx -z script.txt setup.exe app < /dev/null > a.log 2>&1
code=$?
if [ $code -ne 0 ]; then
  grep -q '^quz: this quz has no installer module built in; give one' a.log \
    || { cat a.log; fail "quz a -sfx without a module exited $code without the reason"; }
  [ ! -e setup.exe ] || fail "a refused installer was written"
  module=""
  for candidate in "$BUILD/../win/quzsfx.exe" "$BUILD/../win64/quzsfx.exe"; do
    [ -f "$candidate" ] && module=$candidate && break
  done
  [ -n "$module" ] || skip "no installer module built"
  "$QUZ" a -sfx "$module" -z script.txt setup.exe app < /dev/null > a.log 2>&1 \
    || { cat a.log; fail "quz a -sfx MODULE exited $?"; }
fi
"$QUZ" t setup.exe > t.log 2>&1 || { cat t.log; fail "the installer does not test clean"; }
head -c 2 setup.exe | grep -q MZ || fail "the installer does not start with the module"

command -v osslsigncode > /dev/null && command -v openssl > /dev/null || skip "osslsigncode or openssl missing"
openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem -days 2 \
  -subj "/CN=Quz test signer" > /dev/null 2>&1 || fail "no throw-away certificate"
osslsigncode sign -certs cert.pem -key key.pem -n "Signed test" -in setup.exe -out signed.exe \
  > sign.log 2>&1 || { cat sign.log; fail "osslsigncode could not sign the installer"; }
[ "$(stat -c %s signed.exe)" -gt "$(stat -c %s setup.exe)" ] || fail "signing added nothing"
osslsigncode extract-signature -in signed.exe -out sig.der > /dev/null 2>&1 \
  || fail "the signed installer holds no signature"

# The signature after the archive changes nothing quz reads.
"$QUZ" t signed.exe > t.log 2>&1 || { cat t.log; fail "quz t refuses the signed installer"; }
grep -q '^signed.exe: OK' t.log || { cat t.log; fail "no verdict for the signed installer"; }
"$QUZ" l signed.exe > l.log 2>&1 || { cat l.log; fail "quz l refuses the signed installer"; }
grep -q '^Title=Signed test' l.log || { cat l.log; fail "the script is not listed"; }
"$QUZ" x -o out signed.exe < /dev/null > x.log 2>&1 || { cat x.log; fail "quz x of the signed installer exited $?"; }
diff -r app out/app > /dev/null || fail "the signed installer extracts other files"

# The module itself, silently, under wine64 (64-bit build only: this kernel may
# not run 32-bit programs).
wine=/usr/lib/wine/wine64
module64="$BUILD/../win64/quzsfx.exe"
if [ -x "$wine" ] && [ -f "$module64" ]; then
  "$QUZ" a -sfx "$module64" -z script.txt setup64.exe app < /dev/null > /dev/null 2>&1 || fail "a -sfx win64"
  osslsigncode sign -certs cert.pem -key key.pem -in setup64.exe -out signed64.exe > /dev/null 2>&1 \
    || fail "osslsigncode could not sign the 64-bit installer"
  export WINEPREFIX="$WORK/wine" WINEDEBUG=-all WINEDLLOVERRIDES=mshtml=d
  run=(timeout 120 "$wine" signed64.exe -s "-d$(winepath -w "$WORK/silent" 2> /dev/null || echo 'Z:'"${WORK//\//\\}"'\silent')")
  if command -v xvfb-run > /dev/null; then run=(xvfb-run -a "${run[@]}"); fi
  "${run[@]}" > wine.log 2>&1
  code=$?
  /usr/lib/wine/wineserver -w 2> /dev/null  # the prefix is free to remove after this
  [ $code -eq 0 ] || { cat wine.log; fail "the signed installer's silent run exited $code"; }
  diff -r app silent/app > /dev/null || fail "the signed installer installed other files"
fi
echo "cli_installer: ok"
