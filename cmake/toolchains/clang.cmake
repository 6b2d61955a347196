# The native processor with Debian's clang (package clang).
set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
