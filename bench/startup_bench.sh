#!/usr/bin/env bash
# Start-to-dialog time of the module under Wine against a minimal dialog program,
# in alternating runs on one virtual display; prints both medians and their ratio.
#   xvfb-run -a bench/startup_bench.sh WINDOWS_BUILD_FOLDER [RUNS]
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "$1" && pwd)"
runs="${2:-10}"
export WINEDEBUG=-all WINEDLLOVERRIDES="mshtml=d;winemenubuilder.exe=d"
export WINEPREFIX="$build/wineprefix"
wine="${QUZ_WINE:-/usr/lib/wine/wine64}"
work="$build/bench_startup"
mkdir -p "$work/files" && cd "$work"
echo "bench" > files/a.txt
(cd files && "$root/build/native/quz" a -sfx "$build/quzsfx.exe" ../installer.exe a.txt >/dev/null)
[ -f "$build/min_dialog.exe" ] || { echo "min_dialog.exe is not built"; exit 1; }
"$wine" cmd /c exit >/dev/null 2>&1   # the Wine server is up before the first run

shown() {  # program caption: milliseconds until its window was shown
  "$wine" "$build/tests/ui_driver.exe" "$1" "" "wait:$2" "click:2" 2>/dev/null |
    sed -n "s/.*shown after \([0-9]*\) ms/\1/p"
}
module=() reference=()
for i in $(seq "$runs"); do
  module+=("$(shown installer.exe 'Korvex self-extracting archive')")
  reference+=("$(shown "$build/min_dialog.exe" 'Minimal dialog')")
done
median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
m=$(median "${module[@]}")
r=$(median "${reference[@]}")
echo "module:    ${module[*]} ms (median $m)"
echo "reference: ${reference[*]} ms (median $r)"
# The machine is shared: the fastest runs show the programs' own cost best.
mm=$(printf '%s\n' "${module[@]}" | sort -n | head -1)
rm_=$(printf '%s\n' "${reference[@]}" | sort -n | head -1)
awk -v m="$m" -v r="$r" -v a="$mm" -v b="$rm_" 'BEGIN {
  printf "ratio module/reference: medians %.2f, fastest runs %.2f (goal <= 1.5)\n", m / r, a / b }'
