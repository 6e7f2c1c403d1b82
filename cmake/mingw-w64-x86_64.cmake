# Cross-build for 64-bit Windows with Debian's mingw-w64 (posix threads).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)

set(TAVORA_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TAVORA_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TAVORA_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${TAVORA_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${TAVORA_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# pkg-config must not hand out the build machine's libraries.
set(ENV{PKG_CONFIG_LIBDIR} "${CMAKE_FIND_ROOT_PATH}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

# Everything static: the executable must run without the toolchain's DLLs.
# -municode makes wmain/wWinMain the entry; targets choose the subsystem
# (WIN32_EXECUTABLE gives -mwindows).
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -municode")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
# Compiler checks would otherwise need a wmain of their own.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

# Wide-character API, Windows 10 headers; calls newer than Vista are resolved
# at run time where the program must also start without them.
set(TAVORA_WINDOWS_DEFINES "-DUNICODE -D_UNICODE -DWIN32_LEAN_AND_MEAN -DNOMINMAX -D_WIN32_WINNT=0x0A00 -DWINVER=0x0A00")
set(CMAKE_C_FLAGS_INIT "${TAVORA_WINDOWS_DEFINES}")
set(CMAKE_CXX_FLAGS_INIT "${TAVORA_WINDOWS_DEFINES}")
