#!/usr/bin/env bash
# Installs the tools, builds the configurations and runs every test: ctest in
# build/native, build/asan, build/win (under Wine) and build/i386 (under qemu),
# the module's end-to-end check (an installer made by quz, extracted by the
# module under Wine), and a replay of the fuzz seed corpora (the fuzz targets of
# build/asan).
#
# Usage: test.sh [native|asan|win|i386|e2e|fuzz]...   (every stage when none is named)
# Only the builds the named stages need are made, so `test.sh native` checks a
# change in a few minutes.
set -uo pipefail
start=$(date +%s)
root="$(cd "$(dirname "$0")/.." && pwd)"
jobs="${QUZ_JOBS:-2}"
cd "$root"

stages=" $* "
builds=()
for stage in "$@"; do
  case "$stage" in
    native) builds+=(native) ;;
    asan|fuzz) builds+=(asan) ;;
    win) builds+=(win win64) ;;
    i386) builds+=(i386) ;;
    e2e) builds+=(native win win64) ;;
    *) echo "test.sh: unknown stage '$stage' (native, asan, win, i386, e2e, fuzz)" >&2; exit 2 ;;
  esac
done
runs() {  # stage: whether it was asked for (all are when none was named)
  [ "$stages" = "  " ] || [[ "$stages" == *" $1 "* ]]
}

scripts/setup.sh || exit 1
# A build that failed is reported in the summary; the tests of the others still run.
build_ok=1
scripts/build.sh "${builds[@]}" || build_ok=0

export WINEDEBUG=-all WINEDLLOVERRIDES=mshtml=d
# The Windows tests run in the 32-bit build, or in the 64-bit one where this
# kernel cannot start Wine's 32-bit loader (see build.sh).
if /usr/lib/wine/wine --version >/dev/null 2>&1; then
  win_build=build/win
  export QUZ_WINE=wine
else
  win_build=build/win64
  export QUZ_WINE=/usr/lib/wine/wine64
  echo "notice: this kernel cannot run 32-bit programs; the Windows tests run in build/win64"
fi
# Creates the Wine prefix once; later runs find it ready.
"$QUZ_WINE" wineboot -i >/dev/null 2>&1 || true

failed=0
summary=()
step() {  # stage, name, command...
  local stage="$1" name="$2"; shift 2
  runs "$stage" || return 0
  echo
  echo "== $name"
  local t0=$(date +%s)
  if "$@"; then
    summary+=("PASS  $name ($(( $(date +%s) - t0 )) s)")
  else
    summary+=("FAIL  $name ($(( $(date +%s) - t0 )) s)")
    failed=1
  fi
}

step native "native tests" ctest --test-dir build/native --output-on-failure -j "$jobs" --timeout 600
step asan "asan tests" ctest --test-dir build/asan --output-on-failure -j "$jobs" --timeout 900
# A virtual display for anything that opens a window.
step win "windows tests ($win_build, wine)" xvfb-run -a ctest --test-dir "$win_build" \
  --output-on-failure --timeout 900
# The 32-bit Linux build under user-mode emulation: its unit tests (in shards),
# the script tests and a stored entry past 4 GiB.
step i386 "i386 tests (qemu-i386)" ctest --test-dir build/i386 --output-on-failure -j "$jobs" --timeout 900
step e2e "module end to end ($win_build, wine)" xvfb-run -a scripts/demo_installer.sh \
  "$root/build/native/quz" "$root/$win_build/quzsfx.exe" "$root/build/module-check" --check

replay_fuzz() {  # the fuzz targets of build/asan over their seed corpora
  local ok=0
  for src in fuzz/*_fuzz.cpp; do
    local name; name="$(basename "$src" .cpp)"
    local corpus="fuzz/corpus/$name"
    [ -d "$corpus" ] || corpus="fuzz/corpus/${name%_fuzz}"
    if [ ! -x "build/asan/fuzz/$name" ]; then
      echo "  $name: not built"; ok=1; continue
    fi
    if [ ! -d "$corpus" ] || [ -z "$(ls -A "$corpus")" ]; then
      echo "  $name: no seed corpus"
      continue
    fi
    echo "  $name: $(ls "$corpus" | wc -l) seeds"
    "build/asan/fuzz/$name" -runs=0 "$corpus" >"build/asan/$name.log" 2>&1 \
      || { echo "  $name FAILED:"; tail -30 "build/asan/$name.log"; ok=1; }
  done
  return $ok
}
if compgen -G "fuzz/*_fuzz.cpp" >/dev/null; then
  step fuzz "fuzz corpus replay" replay_fuzz
else
  summary+=("SKIP  fuzz corpus replay (no fuzz targets yet)")
fi

echo
echo "== summary"
if [ "$build_ok" = 0 ]; then
  summary=("FAIL  build (see the build output above)" "${summary[@]}")
  failed=1
fi
printf '%s\n' "${summary[@]}"
echo "test.sh took $(( $(date +%s) - start )) s"
exit $failed
