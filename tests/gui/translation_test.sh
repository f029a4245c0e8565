#!/usr/bin/env bash
# A translation block in the module file: renamed buttons and messages, a scaled
# start dialog, right-to-left layout.
. "$(dirname "$0")/lib.sh"

mkdir -p files
printf 'translated\r\n' > files/a.txt
# Keys: CRC-32 of '$' "STARTDLG" "Install", of '$' "STARTDLG" "" (the scale) and
# of '$' "LTR" "LTR" (the direction).
key() { python3 -c "import sys,zlib; print('%08x' % zlib.crc32(sys.argv[1].encode()))" "$1"; }

module_with() {
  cp "$build/quzsfx.exe" "$1"
  printf '%s' "$2" >> "$1"
}

# Renamed Install button, scaled by 120 % x 110 %.
module_with renamed.sfx "$(printf '***messages** test\r\n%s="&Setup"\r\n%s="120*110"\r\n' \
  "$(key '$STARTDLGInstall')" "$(key '$STARTDLG')")"
(cd files && "$root/build/native/quz" a -sfx ../renamed.sfx ../renamed.exe a.txt >/dev/null)
drive renamed.exe "-dC:\\quz_translated" "wait:Korvex self-extracting archive" "expect:1:&Setup" \
  "shot:translated.bmp" "click:1" "gone:Korvex self-extracting archive"
expect_rc 0 "translated"
shot_png translated
cmp -s files/a.txt "$driveC/quz_translated/a.txt" || fail "translated installer did not extract"
# The scaled dialog is wider than the plain one.
plain_width=$(identify -format %w "$shots/start.png" 2>/dev/null || echo 0)
scaled_width=$(identify -format %w "$shots/translated.png" 2>/dev/null || echo 0)
if [ "$plain_width" != 0 ] && [ "$scaled_width" -le "$plain_width" ]; then
  fail "scaled dialog is $scaled_width pixels wide, the plain one $plain_width"
fi

# Right to left.
module_with rtl.sfx "$(printf '***messages**\n%s="RTL"\n' "$(key '$LTRLTR')")"
(cd files && "$root/build/native/quz" a -sfx ../rtl.sfx ../rtl.exe a.txt >/dev/null)
drive rtl.exe "-dC:\\quz_rtl" "wait:Korvex self-extracting archive" "shot:rtl.bmp" "click:2"
expect_rc 255 "right to left, cancelled"
shot_png rtl

# The table as quz writes it: the template with the Install button renamed.
"$root/build/native/quz" lang template | sed 's/^077e53df="Install"$/077e53df="\&Go"/' > lang.txt
(cd files && "$root/build/native/quz" a -sfx "$build/quzsfx.exe" -l ../lang.txt ../fromquz.exe a.txt \
  >/dev/null) || fail "quz a -sfx -l refused the edited template"
drive fromquz.exe "-dC:\\quz_fromquz" "wait:Korvex self-extracting archive" "expect:1:&Go" \
  "click:1" "gone:Korvex self-extracting archive"
expect_rc 0 "translated by quz"
cmp -s files/a.txt "$driveC/quz_fromquz/a.txt" || fail "the installer translated by quz did not extract"

rm -rf "$driveC/quz_translated" "$driveC/quz_rtl" "$driveC/quz_fromquz"
finish
