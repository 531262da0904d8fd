# Cross-compiling for 64-bit Windows with Debian's mingw-w64 (the posix thread model, for std::thread).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(KOVRINTA_MINGW_TRIPLE x86_64-w64-mingw32)
find_program(CMAKE_C_COMPILER NAMES ${KOVRINTA_MINGW_TRIPLE}-gcc-posix ${KOVRINTA_MINGW_TRIPLE}-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${KOVRINTA_MINGW_TRIPLE}-g++-posix ${KOVRINTA_MINGW_TRIPLE}-g++ REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${KOVRINTA_MINGW_TRIPLE}-windres)
# Libraries of the target only: the cross-built ones (KOVRINTA_WIN_DEPS) and the system's mingw folder.
set(KOVRINTA_WIN_DEPS "" CACHE PATH "Prefix of the libraries cross-built for Windows")
set(CMAKE_FIND_ROOT_PATH ${KOVRINTA_WIN_DEPS} /usr/${KOVRINTA_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Static archives only: the program runs without DLLs of its own beside it.
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)
