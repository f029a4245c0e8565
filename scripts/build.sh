#!/usr/bin/env bash
# Three builds from one tree:
#   build/native  Release, the quz tool and the tests for this machine
#   build/asan    Debug, clang, AddressSanitizer and UndefinedBehaviorSanitizer; also
#                 the libFuzzer targets
#   build/win     32-bit Windows cross build: quzsfx.exe (GUI module), quz.exe, tests
#   build/win64   only where Wine cannot run 32-bit programs: the same for 64 bits
#   build/i386    Release, 32-bit Linux: the engine, quz and the tests, run under
#                 qemu's user-mode emulator (size_t, long and pointers 32 bits wide)
# Usage: build.sh [native|asan|win|win64|i386]...   (all of them when none is named;
# native also builds the module of build/win, which quz carries inside)
# QUZ_JOBS sets the parallel jobs (default 2). A failing build does not stop the
# others; the script fails at the end when any did.
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
jobs="${QUZ_JOBS:-2}"
cd "$root"

wanted=" $* "
for name in "$@"; do
  case "$name" in
    native|asan|win|win64|i386) ;;
    *) echo "build.sh: unknown build '$name' (native, asan, win, win64, i386)" >&2; exit 2 ;;
  esac
done
wants() {  # name: whether that build was asked for (all are when none was named)
  [ "$wanted" = "  " ] || [[ "$wanted" == *" $1 "* ]]
}

failed=()
# ccache, where present, lets a second checkout of the tree reuse the objects of
# the first: paths below the root are hashed relative to it.
launcher=()
if command -v ccache >/dev/null; then
  export CCACHE_BASEDIR="$root" CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
configure() {  # dir, cmake arguments...
  local dir="$1"; shift
  # The arguments go in on every run, not only the first: a value that changed
  # (the module quz carries, or none after a failed module build) must not stay
  # behind in the cache.
  if [ ! -f "$dir/build.ninja" ]; then
    cmake -S "$root" -B "$dir" -G Ninja "${launcher[@]}" "$@" >/dev/null
  else
    cmake -S "$root" -B "$dir" "${launcher[@]}" "$@" >/dev/null
  fi
}
build() {  # dir, ninja targets...
  local dir="$1"; shift
  ninja -C "$dir" -j "$jobs" "$@" || failed+=("$dir")
}

# The installer module first: the native quz carries it inside, so that
# `quz a -sfx` needs no module file.
if wants native || wants win; then
  echo "== build/win quzsfx.exe (i686 Windows module, for quz to carry)"
  # Without a module quz is built without one (and says so), never with a stale one.
  embed=(-DQUZ_EMBED_MODULE=)
  if configure build/win -DCMAKE_BUILD_TYPE=Release \
       -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" && build build/win quzsfx; then
    embed=(-DQUZ_EMBED_MODULE="$root/build/win/quzsfx.exe")
  fi
fi

if wants native; then
  echo "== build/native (Release)"
  configure build/native -DCMAKE_BUILD_TYPE=Release "${embed[@]}" \
    && build build/native || failed+=(build/native)
fi

# clang, so that the same build also makes the libFuzzer targets: the sanitized
# engine is compiled once for the tests and the fuzzers.
if wants asan; then
  echo "== build/asan (Debug, clang, ASan+UBSan, tests and fuzz targets)"
  if [ -f build/asan/CMakeCache.txt ] && ! grep -q 'CMAKE_CXX_COMPILER:.*clang' build/asan/CMakeCache.txt; then
    rm -rf build/asan
  fi
  CC=clang CXX=clang++ configure build/asan -DCMAKE_BUILD_TYPE=Debug -DQUZ_SANITIZE=ON -DQUZ_FUZZ=ON \
    && build build/asan || failed+=(build/asan)
fi

# Wine runs 32-bit programs through a 32-bit Linux loader; a kernel without
# 32-bit support cannot start it. The 32-bit build then makes only the programs
# (its tests could not run), and the same sources are built for 64-bit Windows
# so that the tests still run under Wine.
win32_runs=1
/usr/lib/wine/wine --version >/dev/null 2>&1 || win32_runs=0

if wants win; then
  echo "== build/win (i686 Windows, Release)"
  if configure build/win -DCMAKE_BUILD_TYPE=Release \
       -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake"; then
    if [ "$win32_runs" = 1 ]; then build build/win; else build build/win quzsfx quz; fi
  else
    failed+=(build/win)
  fi
fi

if [ "$win32_runs" = 0 ] && { wants win || wants win64; }; then
  echo "== build/win64 (x86_64 Windows, Release: this kernel cannot run 32-bit programs)"
  configure build/win64 -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-x86_64.cmake" && build build/win64 \
    || failed+=(build/win64)
fi

# The only 32-bit build whose tests run on any kernel: the module's arithmetic
# (32-bit size_t, long and pointers) is checked here.
if wants i386; then
  echo "== build/i386 (i386 Linux, Release, tests under qemu-i386)"
  configure build/i386 -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/linux-i386.cmake" && build build/i386 \
    || failed+=(build/i386)
fi

echo "== built"
for f in build/native/quz build/native/tests/quz_tests \
         build/asan/quz build/asan/tests/quz_tests \
         build/win/quzsfx.exe build/win/quz.exe build/win/tests/quz_tests.exe \
         build/win64/quzsfx.exe build/win64/tests/quz_tests.exe \
         build/i386/quz build/i386/tests/quz_tests; do
  if [[ "$f" == build/win64/* && ! -d build/win64 ]]; then continue; fi
  if [ -f "$f" ]; then
    printf '  %-32s %10d bytes\n' "$f" "$(stat -c %s "$f")"
  else
    printf '  %-32s (not built yet)\n' "$f"
  fi
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "build FAILED in: ${failed[*]}"
  exit 1
fi
