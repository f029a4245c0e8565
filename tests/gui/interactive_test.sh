#!/usr/bin/env bash
# A person at the dialogs: the licence declined and accepted, a destination typed
# in, the replace and rename prompts, a cancel in the replace prompt, the password
# prompt, and the final report of a damaged installer. Pictures of the dialogs go
# to gui/shots/.
. "$(dirname "$0")/lib.sh"

caption="Quz test installer"
mkdir -p files/docs
printf 'first file\r\n' > files/a.txt
printf 'second file\r\n' > files/docs/b.txt
cat > script.txt <<'SCRIPT'
Title=Quz test installer
Text
{
<h3>Welcome</h3>
<p>This installs the <b>test files</b> into the folder below.</p>
}
License=Licence agreement
{
Please read this licence before you install.

You may use the test files for anything.
}
SCRIPT
(cd files && make_installer ../setup.exe ../script.txt a.txt docs)
dest="C:\\quz_interactive"
rm -rf "$driveC/quz_interactive"

# Declined licence: nothing is extracted, exit code 255.
drive setup.exe "" "wait:Licence agreement" "shot:licence.bmp" "click:2"
expect_rc 255 "declined licence"
shot_png licence
[ ! -e "$driveC/quz_interactive" ] || fail "declined licence still extracted"

# Accepted: the start dialog with the script's title; a destination typed in.
drive setup.exe "" "wait:Licence agreement" "click:1" "wait:$caption" "text:101:$dest" \
  "shot:start.bmp" "click:1" "gone:$caption"
expect_rc 0 "install"
shot_png start
cmp -s files/a.txt "$driveC/quz_interactive/a.txt" || fail "a.txt not installed"
cmp -s files/docs/b.txt "$driveC/quz_interactive/docs/b.txt" || fail "docs/b.txt not installed"

# Again into the same folder: replace the first file, rename the second.
printf 'old\r\n' > "$driveC/quz_interactive/a.txt"
printf 'old b\r\n' > "$driveC/quz_interactive/docs/b.txt"
drive setup.exe "" "wait:Licence agreement" "click:1" "wait:$caption" "text:101:$dest" \
  "click:1" "wait:Confirm file replace" "contains:101:a.txt" "contains:104:bytes" \
  "shot:replace.bmp" "click:108" "sleep:500" "wait:Confirm file replace" \
  "contains:101:b.txt" "click:110" "wait:Rename" "text:102:$dest\\docs\\renamed.txt" "click:1" \
  "gone:$caption"
expect_rc 0 "replace and rename"
shot_png replace
cmp -s files/a.txt "$driveC/quz_interactive/a.txt" || fail "Yes did not replace a.txt"
grep -q 'old b' "$driveC/quz_interactive/docs/b.txt" || fail "Rename replaced b.txt"
cmp -s files/docs/b.txt "$driveC/quz_interactive/docs/renamed.txt" || fail "Rename did not write the new name"

# Cancel in the replace prompt stops the run; the dialog stays with Close so that
# the log can be read; exit code 255.
drive setup.exe "" "wait:Licence agreement" "click:1" "wait:$caption" "text:101:$dest" \
  "click:1" "wait:Confirm file replace" "click:113" "wait:$caption" "expect:1:Close" "click:1"
expect_rc 255 "cancel in the replace prompt"

# An encrypted installer asks for its password once.
(cd files && "$root/build/native/quz" a -psecret -sfx "$build/quzsfx.exe" ../secret.exe a.txt docs >/dev/null)
rm -rf "$driveC/quz_secret"
drive secret.exe "-s2 -dC:\\quz_secret" "wait:Enter password" "shot:password.bmp" \
  "text:101:secret" "click:1" "gone:Korvex self-extracting archive"
expect_rc 0 "password"
shot_png password
cmp -s files/docs/b.txt "$driveC/quz_secret/docs/b.txt" || fail "encrypted file not extracted"

# A damaged installer: the log shows the error in bold red, the report names the
# damage, the button reads Close, and the exit code is 3 (CRC error; a.txt, stored
# first, installs, and an installer that installed nothing would end with 2).
head -c 30000 /dev/urandom > files/random.dat
(cd files && "$root/build/native/quz" a -m0 -sfx "$build/quzsfx.exe" ../damaged.exe a.txt random.dat >/dev/null)
size=$(stat -c %s damaged.exe)
printf '\x55\xAA' | dd of=damaged.exe bs=1 seek=$((size - 5000)) conv=notrunc 2>/dev/null
rm -rf "$driveC/quz_damaged"
drive damaged.exe "-dC:\\quz_damaged" "wait:Korvex self-extracting archive" "click:1" \
  "wait:Error" "shot:report_box.bmp" "click:2" "wait:Korvex self-extracting archive" \
  "expect:1:Close" "contains:103:CRC failed" "shot:report.bmp" "click:1"
expect_rc 3 "damaged installer"
shot_png report_box
shot_png report

rm -rf "$driveC/quz_interactive" "$driveC/quz_secret" "$driveC/quz_damaged"
finish
