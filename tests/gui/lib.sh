# Shared helpers of the module's end-to-end tests (sourced).
#   $1 of the test script: the Windows build folder (quzsfx.exe, quz.exe, ui_driver.exe).
set -uo pipefail
build="$(cd "$1" && pwd)"
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
name="$(basename "$0" .sh)"
export WINEDEBUG=-all WINEDLLOVERRIDES="mshtml=d;winemenubuilder.exe=d"
export WINEPREFIX="$build/wineprefix"
wine="${QUZ_WINE:-/usr/lib/wine/wine64}"
work="$build/gui/$name"
shots="$build/gui/shots"
rm -rf "$work"
mkdir -p "$work" "$shots"
cd "$work"
failures=0

fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}

# The Wine prefix is made once (it takes a while); later runs reuse it.
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  "$wine" cmd /c exit >/dev/null 2>&1
  "$wine"server -w 2>/dev/null || wineserver -w 2>/dev/null || true
fi
driveC="$WINEPREFIX/drive_c"

# make_installer OUT.exe SCRIPT_FILE|- FILES... (run in the folder holding FILES)
make_installer() {
  local out="$1" script="$2"
  shift 2
  local args=(a)
  [ "$script" != - ] && args+=(-z "$script")
  if [ -x "$root/build/native/quz" ]; then
    "$root/build/native/quz" "${args[@]}" -sfx "$build/quzsfx.exe" "$out" "$@" >/dev/null
  else
    "$wine" "$build/quz.exe" "${args[@]}" -sfx "$build/quzsfx.exe" "$out" "$@" >/dev/null
  fi
}

# drive PROGRAM "ARGS" STEPS...: runs the installer under the driver; sets $rc.
drive() {
  local program="$1" arguments="$2"
  shift 2
  "$wine" "$build/tests/ui_driver.exe" "$program" "$arguments" "$@"
  rc=$?
}

# run_plain PROGRAM ARGS...: the installer alone; sets $rc.
run_plain() {
  timeout 120 "$wine" "$@"
  rc=$?
}

# shot_png NAME: turns the driver's BMP into a PNG among the shots.
shot_png() {
  if command -v convert >/dev/null 2>&1; then
    convert "$1.bmp" "$shots/$1.png" && rm -f "$1.bmp"
  else
    mv "$1.bmp" "$shots/"
  fi
}

expect_rc() {
  [ "$rc" = "$1" ] || fail "$2: exit code $rc, expected $1"
}

finish() {
  timeout 60 wineserver -w 2>/dev/null || true
  if [ "$failures" = 0 ]; then
    echo "$name: all passed"
    exit 0
  fi
  echo "$name: $failures failure(s)"
  exit 1
}
