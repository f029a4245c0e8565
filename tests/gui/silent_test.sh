#!/usr/bin/env bash
# Silent runs: -s1 shows nothing and extracts; -s2 shows the dialog, which starts
# and closes by itself with the destination field disabled.
. "$(dirname "$0")/lib.sh"

mkdir -p files/sub
echo "first file" > files/a.txt
echo "second file" > files/sub/b.txt
(cd files && make_installer ../plain.exe - a.txt sub)

# -s1: no window at all; the files arrive; exit code 0.
run_plain plain.exe -s1 "-dC:\\quz_silent1"
expect_rc 0 "-s1"
cmp -s files/a.txt "$driveC/quz_silent1/a.txt" || fail "-s1 did not extract a.txt"
cmp -s files/sub/b.txt "$driveC/quz_silent1/sub/b.txt" || fail "-s1 did not extract sub/b.txt"

# -s2: the dialog appears disabled and goes away by itself.
rm -rf "$driveC/quz_silent2"
drive plain.exe "-s2 -dC:\\quz_silent2" \
  "gone:Korvex self-extracting archive"
expect_rc 0 "-s2"
cmp -s files/a.txt "$driveC/quz_silent2/a.txt" || fail "-s2 did not extract a.txt"

# A destination that cannot be made: the elevated copy (-el) reports it with a
# message box and ends with exit code 9 (nothing could be created).
touch "$driveC/quz_blocker"
drive plain.exe "-el -s2 -dC:\\quz_blocker\\inside" \
  "wait:Error" "click:2"
expect_rc 9 "destination not accessible"
# Without -el the run restarts itself elevated; the copy reports the same way.
drive plain.exe "-s2 -dC:\\quz_blocker\\inside" \
  "wait:Error" "click:2"
[ "$rc" -lt 90 ] || fail "elevated restart: driver failed ($rc)"

rm -rf "$driveC/quz_silent1" "$driveC/quz_silent2" "$driveC/quz_blocker"
finish
