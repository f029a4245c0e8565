#!/usr/bin/env bash
# The demo: an installer made from scripts/demo (a sample folder and its script)
# runs under Wine on a virtual display and is pressed through like a person would:
# licence accepted, start dialog, Install. Pictures go to build/demo/.
#   run_demo.sh WINDOWS_BUILD_FOLDER [OUTPUT_FOLDER]
set -uo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$(cd "$1" && pwd)"
out="${2:-$root/build/demo}"
export WINEDEBUG=-all WINEDLLOVERRIDES="mshtml=d;winemenubuilder.exe=d"
export WINEPREFIX="$build/wineprefix"
wine="${QUZ_WINE:-/usr/lib/wine/wine64}"
quz="$root/build/native/quz"
mkdir -p "$out"
rm -f "$out"/*.png "$out"/*.bmp
cd "$out"
[ -f "$WINEPREFIX/system.reg" ] || "$wine" cmd /c exit >/dev/null 2>&1

(cd "$root/scripts/demo/files" && "$quz" a -z ../script.txt -sfx "$build/quzsfx.exe" \
  "$out/QuzNotesSetup.exe" readme.txt docs setup.bat) || exit 1
echo "demo: QuzNotesSetup.exe is $(stat -c %s QuzNotesSetup.exe) bytes"

program_files="$("$wine" cmd /c echo %ProgramFiles% 2>/dev/null | tr -d '\r')"
dest_unix="$("$wine" winepath -u "$program_files\\QuzNotes" 2>/dev/null)"
rm -rf "$dest_unix"
"$wine" "$build/tests/ui_driver.exe" QuzNotesSetup.exe "" \
  "wait:Quz Notes licence" "shot:1_licence.bmp" "click:1" \
  "wait:Quz Notes 1.0 Setup" "shot:2_start.bmp" "click:1" \
  "gone:Quz Notes 1.0 Setup"
rc=$?
for shot in *.bmp; do [ -f "$shot" ] && convert "$shot" "${shot%.bmp}.png" && rm -f "$shot"; done
echo "demo: installer exit code $rc"
echo "demo: installed into $program_files\\QuzNotes:"
(cd "$dest_unix" 2>/dev/null && find . -type f | sort | sed 's/^/  /')
link="$(find "$WINEPREFIX/drive_c/users" -name "Quz Notes.lnk" 2>/dev/null | head -1)"
echo "demo: shortcut: ${link:-none}"
[ -f "$dest_unix/setup_done.txt" ] && echo "demo: the setup program ran"
echo "demo: pictures in $out: $(ls *.png 2>/dev/null | tr '\n' ' ')"
timeout 60 wineserver -w 2>/dev/null || true
[ $rc = 0 ] && [ -f "$dest_unix/readme.txt" ]
