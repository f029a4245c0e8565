#!/usr/bin/env bash
# Passwords in any script and paths past 1023 characters, on Windows: quz.exe
# and the module's silent mode under Wine, with archives made by the Linux quz
# and by quz.exe.
. "$(dirname "$0")/lib.sh"

native="$root/build/native/quz"
quzexe="$build/quz.exe"

# --- Passwords: a word made on one side opens on the other, and only that word.
mkdir -p files
echo "secret content" > files/s.txt
#   password | wrong one
words=("密码|mima" "pässwörd|passwort" "🔑鍵|鍵")
for row in "${words[@]}"; do
  IFS='|' read -r word wrong <<< "$row"
  rm -f made_linux.quz made_win.quz
  if [ -x "$native" ]; then
    (cd files && "$native" a -p"$word" ../made_linux.quz s.txt) || fail "$word: quz a on Linux"
    "$wine" "$quzexe" t -p"$word" made_linux.quz >/dev/null 2>&1
    rc=$?
    expect_rc 0 "$word: quz.exe opens what Linux quz made"
    "$wine" "$quzexe" t -p"$wrong" made_linux.quz >/dev/null 2>&1
    rc=$?
    expect_rc 3 "$word: quz.exe with the wrong word $wrong"
  fi
  (cd files && "$wine" "$quzexe" a -hp"$word" ../made_win.quz s.txt) >/dev/null 2>&1 ||
    fail "$word: quz.exe a"
  if [ -x "$native" ]; then
    "$native" t -p"$word" made_win.quz >/dev/null 2>&1
    rc=$?
    expect_rc 0 "$word: Linux quz opens what quz.exe made (encrypted headers)"
  fi
  # The same word from a password file read by quz.exe.
  printf '%s\n' "$word" > pw.txt
  "$wine" "$quzexe" t --password-file pw.txt made_win.quz >/dev/null 2>&1
  rc=$?
  expect_rc 0 "$word: quz.exe --password-file"
done

# The module takes -p from its wide command line.
(cd files && "$wine" "$quzexe" a -p密码 -sfx "$build/quzsfx.exe" ../pw_setup.exe s.txt) \
  >/dev/null 2>&1 || fail "password installer not made"
rm -rf "$driveC/quz_wide_pw"
run_plain pw_setup.exe -s1 "-p密码" "-dC:\\quz_wide_pw"
expect_rc 0 "module -p密码"
cmp -s files/s.txt "$driveC/quz_wide_pw/s.txt" || fail "module -p密码 did not extract s.txt"

# --- Long paths. Each case: a destination below C:\ and an entry path, as
# folder-name lengths; the full path's length is what matters.
#   label | destination folders | entry folders
long_cases=(
  "300 characters|100|60 60 60"
  "2,000 characters|200 200 200 200 180|200 200 200 200 180"
  "deep chain|20|$(printf '8 %.0s' $(seq 1 110))"
)
folder() { printf '%*s' "$1" '' | tr ' ' "$2"; }
for row in "${long_cases[@]}"; do
  IFS='|' read -r label destParts entryParts <<< "$row"
  dest="quz_long"
  for n in $destParts; do dest="$dest/$(folder "$n" d)"; done
  entry=""
  letter=a
  for n in $entryParts; do
    entry="$entry$(folder "$n" "$letter")/"
    letter=$(echo "$letter" | tr 'a-y' 'b-z')
  done
  entry="${entry}file.txt"
  rm -rf src long.quz long_setup.exe "$driveC/quz_long"
  mkdir -p "src/$(dirname "$entry")"
  echo "deep data" > "src/$entry"
  (cd src && "$native" a ../long.quz "$entry") >/dev/null 2>&1 || { fail "$label: quz a"; continue; }
  winDest="C:\\$(echo "$dest" | tr '/' '\\')"
  total=$(( ${#winDest} + 1 + ${#entry} ))

  "$wine" "$quzexe" x -y -o "$winDest" long.quz > run.log 2>&1
  rc=$?
  expect_rc 0 "$label ($total): quz.exe x"
  cmp -s "src/$entry" "$driveC/$dest/$entry" || { cat run.log; fail "$label ($total): quz.exe did not write the file"; }
  # Again over the file now there: replaced through the same long name.
  "$wine" "$quzexe" x -y -o "$winDest" long.quz > run.log 2>&1
  rc=$?
  expect_rc 0 "$label ($total): quz.exe x over the existing file"
  leftovers=$(find "$driveC/quz_long" -name '~quz*' | wc -l)
  [ "$leftovers" = 0 ] || fail "$label: temporary files left behind"

  # The module makes its destination the current folder, which Windows keeps
  # below MAX_PATH: a destination of 200 characters, the entry's path beyond it.
  rm -rf "$driveC/quz_long"
  (cd src && "$native" a -sfx "$build/quzsfx.exe" ../long_setup.exe "$entry") >/dev/null 2>&1 ||
    { fail "$label: installer not made"; continue; }
  moduleDest="quz_long/$(folder 186 m)"
  total=$(( 3 + ${#moduleDest} + 1 + ${#entry} ))
  run_plain long_setup.exe -s1 "-dC:\\$(echo "$moduleDest" | tr '/' '\\')"
  expect_rc 0 "$label ($total): module -s1"
  cmp -s "src/$entry" "$driveC/$moduleDest/$entry" || fail "$label ($total): the module did not write the file"
  rm -rf "$driveC/quz_long"
done

# --- Links already in the destination are never written through. Wine shows a
# Unix symbolic link inside its drive as a reparse point, so these are made on
# the Linux side.
#   label | link made in dest | switches | expected code
mkdir -p linksrc/sub
echo "from the archive" > linksrc/sub/x.txt
echo "from the archive" > linksrc/link.txt
(cd linksrc && "$wine" "$quzexe" a -s- ../links.quz sub/x.txt link.txt) >/dev/null 2>&1 ||
  fail "links archive not made"
link_cases=(
  "folder link|sub -> ../outside|-y|9"
  "file link|link.txt -> ../outside/target.txt|-y|0"
)
for row in "${link_cases[@]}"; do
  IFS='|' read -r label link switches want <<< "$row"
  base="$driveC/quz_wide_links"
  rm -rf "$base"
  mkdir -p "$base/dest" "$base/outside"
  echo "outside" > "$base/outside/target.txt"
  ln -s "${link#* -> }" "$base/dest/${link%% -> *}"
  "$wine" "$quzexe" x $switches -o "C:\\quz_wide_links\\dest" links.quz > run.log 2>&1
  rc=$?
  expect_rc "$want" "$label"
  [ "$(ls "$base/outside")" = target.txt ] || fail "$label: a file appeared outside"
  grep -qx outside "$base/outside/target.txt" || fail "$label: the file outside was changed"
done
rm -rf "$driveC/quz_wide_links"

rm -rf "$driveC/quz_wide_pw"
finish
