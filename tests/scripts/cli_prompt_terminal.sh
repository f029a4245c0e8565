#!/bin/bash
# The password prompt on a real terminal (a pseudo-terminal): Ctrl-C while the
# echo is off must give the terminal back with echo on, say why on a line of its
# own and end with the cancel code.
# Args: path to quz, build directory.
set -u
QUZ=$1
WORK=$(mktemp -d "${2:-/tmp}/quz_prompt.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
cd "$WORK" || exit 1

printf 'secret data\n' > data.txt
"$QUZ" a -psecret enc.quz data.txt > /dev/null 2>&1 || fail "quz a -p exited $?"

/usr/bin/python3 - "$QUZ" <<'PY' || fail "Ctrl-C at the password prompt"
import os, pty, select, signal, sys, termios, time

quz = sys.argv[1]
pid, master = pty.fork()
if pid == 0:
    os.execv(quz, [quz, "x", "-o", "out", "enc.quz"])

def read_until(text, seconds=20):
    seen = b""
    end = time.time() + seconds
    while time.time() < end and text not in seen:
        ready, _, _ = select.select([master], [], [], 0.2)
        if ready:
            try:
                seen += os.read(master, 4096)
            except OSError:
                break
    return seen

seen = read_until(b"assword")
if b"assword" not in seen:
    sys.exit("no password prompt: %r" % seen)
# The prompt turns echo off before it reads; wait until it has.
for _ in range(100):
    if not termios.tcgetattr(master)[3] & termios.ECHO:
        break
    time.sleep(0.05)
else:
    sys.exit("echo never went off at the prompt")
os.write(master, b"\x03")  # Ctrl-C, through the terminal's own line discipline
rest = read_until(b"Interrupted")
_, status = os.waitpid(pid, 0)
code = os.WEXITSTATUS(status) if os.WIFEXITED(status) else -1
if code != 255:
    sys.exit("exited %d (status %#x), expected 255; said %r" % (code, status, rest))
if not termios.tcgetattr(master)[3] & termios.ECHO:
    sys.exit("echo is still off after the run")
lines = (seen + rest).replace(b"\r", b"").split(b"\n")
if not any(line.startswith(b"quz: Interrupted") for line in lines):
    sys.exit("the interrupt was not said on a line of its own: %r" % (seen + rest))
PY
[ ! -e out/data.txt ] || fail "a file was written after the interrupt"
ls out 2>/dev/null | grep -q '^~quz' && fail "a temporary file was left"
exit 0
