#!/usr/bin/env python3
"""Fails when a 32-bit Windows program could fault on a misaligned stack.

32-bit Windows enters dialog procedures, window procedures, thread bodies and
other callbacks with the stack aligned to 4 bytes only, while GCC for i686
assumes 16 unless told otherwise. A function that keeps SSE values in stack slots
then faults on instructions that demand an aligned memory operand. Such a
function must realign its own stack (`and $-16,%esp` in its prologue).

This disassembles each program given (unstripped, so that functions have names)
and lists every instruction that needs an aligned memory operand, addresses the
stack (%esp or %ebp) and sits in a function that does not realign. Exit 1 when
there is any, 2 when a program cannot be read.

Usage: check_stack_alignment.py [--objdump PROGRAM] FILE.exe...
"""
import re
import subprocess
import sys

# Instructions with an xmm register whose memory operand may be unaligned: the
# scalar forms, the partial loads and stores, and the explicit unaligned moves.
UNALIGNED_OK = re.compile(
    r"^(movups|movupd|movdqu|lddqu|movd|movq|movss|movsd|movlps|movhps|movlpd|movhpd|"
    r"movddup|movnti|maskmovdqu|insertps|extractps|pinsr[bwdq]|pextr[bwdq]|"
    r"pmov[sz]x[bwd][wdq]|cvtps2pd|cvtdq2pd|cvtpi2p[sd]|cvtsi2s[sd]l?|"
    r"cvtt?s[sd]2si|cvtss2sd|cvtsd2ss|u?comis[sd]|"
    r"(add|sub|mul|div|min|max|sqrt|rcp|rsqrt|round)s[sd]|"
    r"cmp[a-z]*s[sd])$")
# VEX and EVEX instructions take unaligned operands, except the aligned moves.
VEX_ALIGNED = re.compile(r"^v(movap[sd]|movdqa(32|64)?|movntdqa?|movntp[sd])$")
STACK_OPERAND = re.compile(r"\(%e[bs]p[,)]")
REALIGN = re.compile(r"\band\s+\$0xf+[0-9a-f]0,%esp")
FUNCTION = re.compile(r"^[0-9a-f]+ <(.+)>:$")
INSTRUCTION = re.compile(r"^\s*([0-9a-f]+):\s+(\S+)\s*(.*)$")


def needs_alignment(mnemonic, operands):
    if "%xmm" not in operands and "%ymm" not in operands and "%zmm" not in operands:
        return False
    if not STACK_OPERAND.search(operands):
        return False
    if mnemonic.startswith("v"):
        return bool(VEX_ALIGNED.match(mnemonic))
    return not UNALIGNED_OK.match(mnemonic)


def check(path, objdump):
    try:
        listing = subprocess.run([objdump, "-d", "--no-show-raw-insn", "-M", "att", path],
                                 capture_output=True, text=True, check=True).stdout
    except (OSError, subprocess.CalledProcessError) as error:
        print(f"{path}: cannot disassemble: {error}", file=sys.stderr)
        return None
    faults = []
    functions = 0
    name, realigns, suspects = None, False, []

    def close():
        if name is not None and not realigns:
            faults.extend((name, address, text) for address, text in suspects)

    for line in listing.splitlines():
        start = FUNCTION.match(line)
        if start:
            close()
            name, realigns, suspects = start.group(1), False, []
            # Labels of data kept in the code section (exception tables) are
            # not functions: what follows them is not code.
            if name.startswith("."):
                name = None
            else:
                functions += 1
            continue
        instruction = INSTRUCTION.match(line)
        if not instruction or name is None:
            continue
        address, mnemonic, operands = instruction.groups()
        if REALIGN.search(line):
            realigns = True
        elif needs_alignment(mnemonic, operands):
            suspects.append((address, f"{mnemonic} {operands}".strip()))
    close()
    if functions == 0:
        print(f"{path}: no function names (a stripped program?)", file=sys.stderr)
        return None
    return faults


def main(argv):
    objdump = "i686-w64-mingw32-objdump"
    files = []
    i = 0
    while i < len(argv):
        if argv[i] == "--objdump" and i + 1 < len(argv):
            objdump = argv[i + 1]
            i += 2
            continue
        files.append(argv[i])
        i += 1
    if not files:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    status = 0
    for path in files:
        faults = check(path, objdump)
        if faults is None:
            status = max(status, 2)
            continue
        for function, address, text in faults:
            print(f"{path}: {function} at 0x{address}: {text} needs a 16-byte aligned stack "
                  "and the function does not realign it")
        if faults:
            status = max(status, 1)
        else:
            print(f"{path}: every function that needs an aligned stack realigns it")
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
