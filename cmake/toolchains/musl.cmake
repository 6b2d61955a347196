# The native processor with the musl C library (Debian package musl-tools).
# musl-gcc is a C driver; it compiles the program's C++ sources as well,
# since they use only C and POSIX interfaces and no C++ header or run time.
set(CMAKE_C_COMPILER musl-gcc)
set(CMAKE_CXX_COMPILER musl-gcc)
