# 32-bit Linux build (i386) of the engine, quz and the tests. The product's
# 32-bit code is the Windows module, which this kernel cannot start; the same
# engine built for i386 Linux runs under qemu's user-mode emulator instead, so
# that its arithmetic with 32-bit pointers, size_t and long is exercised.
# The emulator is called by name: no binfmt handler is needed (or registered).
# ctest starts the tests through it; by hand:
#   GTEST_DEATH_TEST_STYLE=fast qemu-i386-static build/i386/tests/quz_tests
# (a death test that re-executes the binary would hand an i386 program to the
# host kernel, which refuses it with "Exec format error").
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_COMPILER gcc)
set(CMAKE_CXX_COMPILER g++)
set(CMAKE_C_FLAGS_INIT "-m32")
set(CMAKE_CXX_FLAGS_INIT "-m32")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-m32")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-m32")
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)
# Host libraries (64-bit) must not be picked up: only the 32-bit multilib ones.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
find_program(QUZ_QEMU_I386 NAMES qemu-i386-static qemu-i386)
if(QUZ_QEMU_I386)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${QUZ_QEMU_I386})
endif()
