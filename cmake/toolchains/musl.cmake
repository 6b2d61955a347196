# The native processor with the musl C library (Debian package musl-tools).
# musl-gcc is a C driver; it compiles the program's C++ sources as well,
# since they use C and POSIX interfaces and no C++ run time.
set(CMAKE_C_COMPILER musl-gcc)
set(CMAKE_CXX_COMPILER musl-gcc)

# The one C++ header the program uses, <atomic>, needs no run time, but
# musl-gcc hides libstdc++'s headers and those are set up for glibc. C++17's
# <atomic> asks glibc only for its version, which musl does not define; the
# C++20 one also pulls in locale and mutex headers that need glibc.
execute_process(COMMAND gcc -dumpversion
	OUTPUT_VARIABLE exec_tid_check_gcc_version OUTPUT_STRIP_TRAILING_WHITESPACE)
execute_process(COMMAND gcc -print-multiarch
	OUTPUT_VARIABLE exec_tid_check_multiarch OUTPUT_STRIP_TRAILING_WHITESPACE)
set(CMAKE_CXX_STANDARD 17)
set(CMAKE_CXX_FLAGS_INIT
	"-isystem /usr/include/c++/${exec_tid_check_gcc_version} -isystem /usr/include/${exec_tid_check_multiarch}/c++/${exec_tid_check_gcc_version} -include ${CMAKE_CURRENT_LIST_DIR}/musl-compat.h")
