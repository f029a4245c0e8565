#!/usr/bin/env python3
"""Fails when a source cast could hide a wrong calling convention on 32-bit Windows.

Windows calls dialog and window procedures, thread bodies, enumeration and
console handlers with __stdcall on i686. A function declared without CALLBACK or
WINAPI still compiles where it is passed as is (the types differ, the compiler
says no), but a cast silences that, and GCC does not warn about a cast that only
changes the calling convention; the stack is then corrupted on every call, on
32-bit Windows only. So the sources built for Windows may not cast to a
function-pointer type at all; the one place that must turn an address into a
typed pointer (LoadProcedure in src/platform/win32_procedure.h, for
GetProcAddress) copies it, and GetProcAddress is called nowhere else.

Usage: check_callbacks.py ROOT   (exit 1 and one line per finding)
"""
import pathlib
import re
import sys

FOLDERS = ("src", "cli", "pack", "tests", "bench", "fuzz")
WRAPPER = pathlib.PurePosixPath("src/platform/win32_procedure.h")
# Function-pointer types of the Windows headers that the system calls through.
SYSTEM_TYPES = {
    "DLGPROC", "WNDPROC", "TIMERPROC", "HOOKPROC", "WNDENUMPROC", "PROPENUMPROCA",
    "PROPENUMPROCW", "FONTENUMPROCA", "FONTENUMPROCW", "SENDASYNCPROC", "GRAYSTRINGPROC",
    "DRAWSTATEPROC", "EDITWORDBREAKPROCA", "EDITWORDBREAKPROCW", "BFFCALLBACK",
    "LPTHREAD_START_ROUTINE", "PTHREAD_START_ROUTINE", "PHANDLER_ROUTINE",
    "LPFNPSPCALLBACKA", "LPFNPSPCALLBACKW", "PFNCALLBACK", "EDITSTREAMCALLBACK",
    "APCFUNC", "PAPCFUNC", "WAITORTIMERCALLBACK", "LPOVERLAPPED_COMPLETION_ROUTINE",
    "FARPROC", "NEARPROC", "PROC", "LPFNADDPROPSHEETPAGE", "PFTASKDIALOGCALLBACK",
}
# typedef R (CONV * Name)(...);  and  using Name = R (CONV *)(...);
TYPEDEF = re.compile(r"typedef\s[^;{}]*?\(\s*(?:WINAPI|CALLBACK|APIENTRY|WINAPIV|__stdcall|__cdecl|"
                     r"STDMETHODCALLTYPE)?\s*\*\s*(\w+)\s*\)\s*\(")
USING = re.compile(r"using\s+(\w+)\s*=\s*[^;{}]*\(\s*(?:WINAPI|CALLBACK|APIENTRY|__stdcall|__cdecl)?"
                   r"\s*\*\s*\)\s*\(")
# A cast whose target type is spelled as a function pointer.
INLINE_POINTER_CAST = re.compile(r"_cast\s*<[^<>;]*\(\s*(?:WINAPI|CALLBACK|APIENTRY|__stdcall|__cdecl)?"
                                 r"\s*\*\s*\)\s*\(")
COMMENT = re.compile(r"//[^\n]*|/\*.*?\*/", re.S)


def windows_sources(root):
    for folder in FOLDERS:
        base = root / folder
        if not base.is_dir():
            continue
        for path in sorted(base.rglob("*")):
            if path.suffix not in (".cpp", ".h", ".cc"):
                continue
            if path.stem.endswith("_posix"):
                continue
            yield path


def main(argv):
    if len(argv) != 1:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    root = pathlib.Path(argv[0])
    texts = {}
    for path in windows_sources(root):
        texts[path] = COMMENT.sub("", path.read_text(errors="replace"))
    pointer_types = set(SYSTEM_TYPES)
    for text in texts.values():
        pointer_types.update(TYPEDEF.findall(text))
        pointer_types.update(USING.findall(text))
    names = "|".join(sorted(map(re.escape, pointer_types)))
    named_cast = re.compile(r"\b(?:reinterpret|static|const|bit)_cast\s*<\s*(" + names + r")\s*>")
    c_cast = re.compile(r"\(\s*(" + names + r")\s*\)\s*[\w(&]")
    findings = []
    for path, text in texts.items():
        relative = pathlib.PurePosixPath(path.relative_to(root).as_posix())
        for number, line in enumerate(text.splitlines(), 1):
            where = f"{relative}:{number}"
            if "GetProcAddress" in line and relative != WRAPPER:
                findings.append(f"{where}: GetProcAddress outside LoadProcedure "
                                "(src/platform/win32_procedure.h)")
            for match in named_cast.finditer(line):
                findings.append(f"{where}: cast to the function-pointer type {match.group(1)}")
            for match in c_cast.finditer(line):
                findings.append(f"{where}: C-style cast to the function-pointer type {match.group(1)}")
            if INLINE_POINTER_CAST.search(line):
                findings.append(f"{where}: cast to a function-pointer type")
    for finding in findings:
        print(finding)
    if not findings:
        print(f"no casts to function-pointer types in {len(texts)} sources built for Windows")
    return 1 if findings else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
