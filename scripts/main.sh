#!/usr/bin/env bash
# Installs the tools, builds everything and shows the product at work: the quz
# tool's help, then a demo installer made with `quz a -sfx`, extracted by quz and
# by the module under Wine.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
scripts/setup.sh
scripts/build.sh

echo
echo "== quz --help"
if [ -x build/native/quz ]; then
  build/native/quz --help || true
else
  echo "notice: the quz tool is not built yet"
fi

echo
echo "== demo installer"
export WINEDEBUG=-all WINEDLLOVERRIDES=mshtml=d
module="$root/build/win/quzsfx.exe"
if ! /usr/lib/wine/wine --version >/dev/null 2>&1; then
  # No 32-bit programs on this kernel: the 64-bit build of the module stands in.
  echo "notice: this kernel cannot run 32-bit programs; the demo uses build/win64/quzsfx.exe"
  module="$root/build/win64/quzsfx.exe"
  export QUZ_WINE=/usr/lib/wine/wine64
fi
xvfb-run -a scripts/demo_installer.sh "$root/build/native/quz" "$module" "$root/build/demo_check"

echo
echo "== the demo installer, pressed through on a virtual display"
xvfb-run -a -s "-screen 0 1280x1024x24" scripts/demo/run_demo.sh "$(dirname "$module")" "$root/build/demo"
