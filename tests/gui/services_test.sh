#!/usr/bin/env bash
# The script's services on a real system: Delete before extraction, Setup after
# it, a shortcut in the programs menu, the destination remembered in the registry
# and offered on the next run, and the temporary mode removing its folder after
# the setup program has run.
. "$(dirname "$0")/lib.sh"

caption="Quz services test"
mkdir -p files
printf 'service file\r\n' > files/a.txt
printf '@echo off\r\necho ran > setup_done.txt\r\n' > files/setup.bat
cat > script.txt <<SCRIPT
Title=$caption
Path=C:\\quz_services_default
SavePath
Delete=old.txt
Shortcut=P, a.txt, Quz Services, Service test, Service link
Setup=setup.bat
SCRIPT
(cd files && make_installer ../services.exe ../script.txt a.txt setup.bat)
chosen="C:\\quz_services_chosen"
rm -rf "$driveC/quz_services_chosen" "$driveC/quz_services_default"
mkdir -p "$driveC/quz_services_chosen"
echo "to be deleted" > "$driveC/quz_services_chosen/old.txt"
programs="$WINEPREFIX/drive_c/users/$(id -un)/AppData/Roaming/Microsoft/Windows/Start Menu/Programs"
rm -rf "$programs/Quz Services"

drive services.exe "" "wait:$caption" "expect:101:C:\\quz_services_default" "text:101:$chosen" \
  "click:1" "gone:$caption"
expect_rc 0 "services install"
cmp -s files/a.txt "$driveC/quz_services_chosen/a.txt" || fail "a.txt not installed"
[ ! -e "$driveC/quz_services_chosen/old.txt" ] || fail "Delete left old.txt"
[ -f "$driveC/quz_services_chosen/setup_done.txt" ] || fail "Setup did not run"
[ -f "$programs/Quz Services/Service link.lnk" ] || fail "no shortcut in the programs menu"
"$wine" reg query "HKCU\\Software\\Korvex SFX" 2>/dev/null | tr -d '\r' | grep -qi 'quz_services_chosen' \
  || fail "destination not saved in the registry"

# The next run offers the saved folder; Cancel ends it with 255.
drive services.exe "" "wait:$caption" "expect:101:$chosen" "click:2"
expect_rc 255 "second run cancelled"

# Temporary mode: the files go to a new folder that is gone once Setup has run.
printf '@echo off\r\necho %%CD%%> C:\\quz_tempmode_where.txt\r\n' > files/setup.bat
printf 'TempMode\r\nSilent=1\r\nSetup=setup.bat\r\n' > temp_script.txt
(cd files && make_installer ../temp.exe ../temp_script.txt a.txt setup.bat)
rm -f "$driveC/quz_tempmode_where.txt"
run_plain temp.exe
expect_rc 0 "temporary mode"
if [ -f "$driveC/quz_tempmode_where.txt" ]; then
  where="$(tr -d '\r\n' < "$driveC/quz_tempmode_where.txt")"
  where_unix="$("$wine" winepath -u "$where" 2>/dev/null)"
  [ -n "$where_unix" ] && [ ! -e "$where_unix" ] || fail "temporary folder $where is still there"
else
  fail "the setup program of the temporary mode did not run"
fi

# Forward slashes, as script authors on Linux write them, name the same folders:
# the destination is made, Setup is found below a folder, the choice is saved.
mkdir -p files/bin
printf '@echo off\r\necho ran> C:\\quz_slash\\setup_done.txt\r\n' > files/bin/setup.bat
printf 'Silent=1\r\nPath=C:\\quz_slash/default/app\r\nSavePath\r\nSetup=bin/setup.bat\r\n' > slash_script.txt
(cd files && make_installer ../slash.exe ../slash_script.txt a.txt bin)
rm -rf "$driveC/quz_slash"
run_plain slash.exe
expect_rc 0 "a Path with forward slashes"
cmp -s files/a.txt "$driveC/quz_slash/default/app/a.txt" || fail "nothing installed under a Path with /"
[ -f "$driveC/quz_slash/setup_done.txt" ] || fail "Setup=bin/setup.bat did not run"

rm -rf "$driveC/quz_services_chosen" "$programs/Quz Services" "$driveC/quz_tempmode_where.txt" \
  "$driveC/quz_slash"
"$wine" reg delete "HKCU\\Software\\Korvex SFX" /f >/dev/null 2>&1
finish
