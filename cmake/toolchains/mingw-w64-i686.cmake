# 32-bit Windows with Debian's MinGW-w64 i686 cross compiler; the test
# programs run under Wine.
#
# The -posix compilers are used because the default -win32 thread model has
# no std::mutex, which GoogleTest needs.  Everything links -static, so the
# DLL and the programs import only system DLLs (KERNEL32.dll, msvcrt.dll):
# no libgcc, libstdc++ or libwinpthread DLL has to travel with them.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(ABIC_MINGW_PREFIX i686-w64-mingw32)
set(CMAKE_C_COMPILER ${ABIC_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ABIC_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${ABIC_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${ABIC_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

# CTest runs every test program through Wine.  The caller sets up the prefix
# (scripts/test-32bit); the emulator only needs to be found.
# A wine that cannot start (no 32-bit Wine installed) counts as none.
find_program(ABIC_WINE wine)
if(ABIC_WINE)
  execute_process(COMMAND ${ABIC_WINE} --version RESULT_VARIABLE abic_wine_status
                  OUTPUT_QUIET ERROR_QUIET)
  if(abic_wine_status EQUAL 0)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${ABIC_WINE})
  endif()
endif()
