#!/bin/bash
# An installer with its author's icon, side picture and version information
# (`quz a -sfx --icon --image --version-string`), checked with independent
# readers: Debian's python3-pefile (version strings, fixed version, icon group,
# picture, sizes, checksum) and icoutils' wrestool (the icon extracted back
# byte for byte). The branded installer must test clean, take a translation
# table, sign and verify with osslsigncode and, where wine64 and the 64-bit
# module exist, install silently. Bad files and names are refused with their
# reason. Args: path to quz, build directory. Exit 77: skipped.
set -u
QUZ=$1
BUILD=${2:-}
WORK=$(mktemp -d "${2:-/tmp}/quz_branding.XXXXXX")
trap '[ -n "${KEEP:-}" ] || rm -rf "$WORK"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
skip() { echo "cli_branding: skipped: $*"; exit 77; }
cd "$WORK" || exit 1

PY=/usr/bin/python3
[ -x "$PY" ] && "$PY" -c 'import pefile' 2> /dev/null || skip "python3-pefile missing"
command -v wrestool > /dev/null || skip "wrestool (icoutils) missing"

mkdir -p app/doc
printf 'My App\r\n' > app/readme.txt
head -c 30000 /dev/urandom > app/doc/data.bin
printf 'Title=Branded test\r\nPath=BrandedTest\r\n' > script.txt

# The artwork: an icon of two bitmap images and two PNG images (256x256
# among them), a picture of the dialog's column size, and bad files.
"$PY" - << 'EOF' || fail "cannot make the test pictures"
import struct, zlib

def png(size):
    rows = b"".join(b"\0" + bytes((x * 5 + y * 3) & 255 for x in range(size * 4)) for y in range(size))
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b"")

def dib(size, bits):
    palette = bytes(range(256)) * 4 if bits == 8 else b""
    row = (size * bits + 31) // 32 * 4
    mask = (size + 31) // 32 * 4
    head = struct.pack("<IiiHHIIiiII", 40, size, 2 * size, 1, bits, 0, 0, 0, 0, 0, 0)
    return head + palette + bytes((i * 7) & 255 for i in range(row * size)) + b"\0" * (mask * size)

images = [(16, 32, dib(16, 32)), (32, 8, dib(32, 8)), (48, 32, png(48)), (256, 32, png(256))]
ico = struct.pack("<HHH", 0, 1, len(images))
offset = 6 + 16 * len(images)
for size, bits, data in images:
    ico += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, bits, len(data), offset)
    offset += len(data)
ico += b"".join(data for _, _, data in images)
open("app.ico", "wb").write(ico)
open("cut.ico", "wb").write(ico[: len(ico) - 1000])
open("cursor.cur", "wb").write(ico[:2] + b"\2\0" + ico[4:])

def bmp(width, height, compression=0):
    row = (width * 8 + 31) // 32 * 4
    pixels = bytes((x + y) & 255 for y in range(height) for x in range(row))
    head = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 8, compression, len(pixels), 2835, 2835, 0, 0)
    palette = b"".join(bytes((i, 255 - i, i // 2, 0)) for i in range(256))
    return b"BM" + struct.pack("<IHHI", 14 + 40 + 1024 + len(pixels), 0, 0, 14 + 40 + 1024) + head + palette + pixels

open("side.bmp", "wb").write(bmp(92, 302))
open("wizard.bmp", "wb").write(bmp(164, 314))
open("jpeg-inside.bmp", "wb").write(bmp(92, 302, compression=4))
EOF

BRAND=(--icon app.ico --image side.bmp
       --version-string "ProductName=Grüße App" --version-string "CompanyName=Acme Ltd"
       --version-string FileVersion=2.1.0.15 --version-string ProductVersion=2.1
       --version-string "LegalCopyright=© 2025 Acme" --version-string OriginalFilename=setup.exe)
"$QUZ" a -sfx "${BRAND[@]}" -z script.txt setup.exe app < /dev/null > a.log 2>&1
code=$?
if [ $code -ne 0 ]; then
  grep -q '^quz: this quz has no installer module built in' a.log && skip "quz has no built-in module"
  cat a.log
  fail "branding the built-in module exited $code"
fi
"$QUZ" t setup.exe > t.log 2>&1 || { cat t.log; fail "the branded installer does not test clean"; }
"$QUZ" x -o out setup.exe < /dev/null > x.log 2>&1 || { cat x.log; fail "quz x of the branded installer"; }
diff -r app out/app > /dev/null || fail "the branded installer extracts other files"

# The independent PE reader's view.
check_pe() {
  "$PY" - "$1" << 'EOF'
import sys, struct, pefile
pe = pefile.PE(sys.argv[1])
problems = []
def expect(what, got, wanted):
    if got != wanted:
        problems.append("%s: %r, expected %r" % (what, got, wanted))
expect("checksum", pe.OPTIONAL_HEADER.CheckSum, pe.generate_checksum())
strings = {}
for info in pe.FileInfo[0]:
    if info.Key == b"StringFileInfo":
        for table in info.StringTable:
            expect("string table", table.LangID, b"040904B0")
            strings.update({k.decode(): v.decode("utf-8") for k, v in table.entries.items()})
expect("version strings", strings, {"ProductName": "Grüße App", "CompanyName": "Acme Ltd",
       "FileVersion": "2.1.0.15", "ProductVersion": "2.1", "LegalCopyright": "© 2025 Acme",
       "OriginalFilename": "setup.exe"})
fixed = pe.VS_FIXEDFILEINFO[0]
expect("fixed file version", (fixed.FileVersionMS, fixed.FileVersionLS), (0x00020001, 0x0000000F))
expect("fixed product version", (fixed.ProductVersionMS, fixed.ProductVersionLS), (0x00020001, 0))
resources = {}
for kind in pe.DIRECTORY_ENTRY_RESOURCE.entries:
    for name in kind.directory.entries:
        for lang in name.directory.entries:
            data = pe.get_data(lang.data.struct.OffsetToData, lang.data.struct.Size)
            resources[(kind.id, name.id if name.id is not None else str(name.name))] = data
group = resources[(14, 100)]
count = struct.unpack_from("<H", group, 4)[0]
ico = open("app.ico", "rb").read()
expect("icon images", count, struct.unpack_from("<H", ico, 4)[0])
for i in range(count):
    width, height, _, _, planes, bits, size, icon_id = struct.unpack_from("<BBBBHHIH", group, 6 + 14 * i)
    fw, fh, _, _, _, _, fsize, foffset = struct.unpack_from("<BBBBHHII", ico, 6 + 16 * i)
    expect("image %d size" % i, (width, height, size), (fw, fh, fsize))
    expect("image %d data" % i, resources.get((3, icon_id)), ico[foffset:foffset + fsize])
expect("picture", resources[(2, 101)], open("side.bmp", "rb").read()[14:])
if "STARTDLG" not in [n for (_, n) in resources]:
    problems.append("the start dialog is gone")
# Sections adjacent in memory, the image size ending with the last, and the
# archive right after the module's last section (or its translation table).
alignment = pe.OPTIONAL_HEADER.SectionAlignment
end = None
for s in pe.sections:
    if end is not None:
        expect("section %s address" % s.Name.rstrip(b"\0").decode(), s.VirtualAddress, end)
    end = s.VirtualAddress + (s.Misc_VirtualSize + alignment - 1) // alignment * alignment
expect("image size", pe.OPTIONAL_HEADER.SizeOfImage, end)
raw_end = max(s.PointerToRawData + s.SizeOfRawData for s in pe.sections)
overlay = open(sys.argv[1], "rb").read()[raw_end:raw_end + 16]
if not (overlay.startswith(b"Quz!\x1a\x07\x00") or overlay.startswith(b"***messages**")):
    problems.append("the module's image is not followed by the archive or translation: %r" % overlay)
if problems:
    print("\n".join(problems))
    sys.exit(1)
EOF
}
check_pe setup.exe > pe.log 2>&1 || { cat pe.log; fail "pefile disagrees with the branded installer"; }

# wrestool rebuilds the .ico from the group and its images. It pads its output
# with as many zero bytes as the group resource is long (it does so for any
# module), so the file is compared up to its own length and the rest must be zeros.
wrestool -x --type=14 --name=100 setup.exe > extracted.ico 2> wrestool.log || { cat wrestool.log; fail "wrestool"; }
size=$(stat -c %s app.ico)
cmp -n "$size" app.ico extracted.ico > /dev/null || fail "the icon extracted with wrestool differs"
[ -z "$(tail -c +"$((size + 1))" extracted.ico | tr -d '\0')" ] || fail "wrestool found more than the icon"

# A translation table composes with the branding: it follows the new image.
"$QUZ" lang template > lang.txt || fail "quz lang template"
sed -i 's/^\([0-9a-f]*\)="Extracting %s"$/\1="Auspacken %s"/' lang.txt
grep -q '="Auspacken %s"' lang.txt || fail "the template has no \"Extracting %s\""
"$QUZ" a -sfx "${BRAND[@]}" -l lang.txt -z script.txt translated.exe app < /dev/null > l.log 2>&1 \
  || { cat l.log; fail "branding with -l exited $?"; }
"$QUZ" t translated.exe > /dev/null 2>&1 || fail "the branded, translated installer does not test clean"
"$QUZ" lang template translated.exe | grep -q '="Auspacken %s"' || fail "the translation is not found"
check_pe translated.exe > pe.log 2>&1 || { cat pe.log; fail "pefile disagrees with the translated installer"; }

# Bad input: the file and the reason, the exit code, and no installer.
while IFS='|' read -r expected_code message args; do
  rm -f bad.exe
  read -r -a argv <<< "$args"
  "$QUZ" a -sfx "${argv[@]}" -z script.txt bad.exe app < /dev/null > bad.log 2>&1
  code=$?
  [ $code -eq "$expected_code" ] || { cat bad.log; fail "$args: exit $code, expected $expected_code"; }
  grep -qF "quz: $message" bad.log || { cat bad.log; fail "$args: no 'quz: $message'"; }
  [ ! -e bad.exe ] || fail "$args: an installer was written"
done << 'EOF'
2|script.txt: not an icon file (.ico)|--icon script.txt
2|cut.ico: the icon is cut short: image 4 of 4 (256x256) ends at byte|--icon cut.ico
2|cursor.cur: a cursor, not an icon file (.ico)|--icon cursor.cur
2|app.ico: an icon, not a bitmap file (.bmp)|--image app.ico
2|jpeg-inside.bmp: a bitmap holding a JPEG image|--image jpeg-inside.bmp
2|wizard.bmp: 164x314 pixels: the start dialog stretches its picture to a column of 92x302|--image wizard.bmp
6|missing.ico: cannot read the icon|--icon missing.ico
7|--version-string Version=1: unknown name 'Version'|--version-string Version=1
7|--version-string FileVersion=1.0beta: FileVersion must be numbers|--version-string FileVersion=1.0beta
EOF

# Signed after branding: the signature verifies and quz still reads the archive.
command -v osslsigncode > /dev/null && command -v openssl > /dev/null || skip "osslsigncode or openssl missing"
openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem -days 2 \
  -subj "/CN=Quz branding test" > /dev/null 2>&1 || fail "no throw-away certificate"
osslsigncode sign -certs cert.pem -key key.pem -n "Grüße App" -in setup.exe -out signed.exe \
  > sign.log 2>&1 || { cat sign.log; fail "osslsigncode could not sign the branded installer"; }
osslsigncode verify -in signed.exe -CAfile cert.pem > verify.log 2>&1
grep -q '^Signature verification: ok' verify.log && grep -q '^Succeeded' verify.log \
  || { cat verify.log; fail "the branded installer's signature does not verify"; }
"$QUZ" t signed.exe > t.log 2>&1 || { cat t.log; fail "quz t refuses the signed branded installer"; }

# The 64-bit module (the one wine64 runs here), branded, signed and installed silently.
wine=/usr/lib/wine/wine64
module64="$BUILD/../win64/quzsfx.exe"
if [ -x "$wine" ] && [ -f "$module64" ]; then
  "$QUZ" a -sfx "$module64" "${BRAND[@]}" -z script.txt setup64.exe app < /dev/null > a64.log 2>&1 \
    || { cat a64.log; fail "branding the 64-bit module"; }
  osslsigncode sign -certs cert.pem -key key.pem -in setup64.exe -out signed64.exe > /dev/null 2>&1 \
    || fail "osslsigncode could not sign the 64-bit installer"
  export WINEPREFIX="$WORK/wine" WINEDEBUG=-all WINEDLLOVERRIDES=mshtml=d
  run=(timeout 120 "$wine" signed64.exe -s "-d$(winepath -w "$WORK/silent" 2> /dev/null || echo 'Z:'"${WORK//\//\\}"'\silent')")
  if command -v xvfb-run > /dev/null; then run=(xvfb-run -a "${run[@]}"); fi
  "${run[@]}" > wine.log 2>&1
  code=$?
  /usr/lib/wine/wineserver -w 2> /dev/null
  [ $code -eq 0 ] || { cat wine.log; fail "the branded installer's silent run exited $code"; }
  diff -r app silent/app > /dev/null || fail "the branded installer installed other files"
fi
echo "cli_branding: ok"
