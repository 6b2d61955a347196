# What every build with Debian's musl shares (package musl-dev:ARCH, for the
# architecture's cross compiler, g++-TRIPLET): each file that includes this
# one names the processor, musl's triplet and the GNU one for it. musl's wrapper,
# TRIPLET-gcc, runs the architecture's gcc with musl's headers, start files
# and library in place of glibc's. It is a C driver, and compiles the
# program's C++ sources as well: they use only C and POSIX interfaces and
# no C++ header or run time. A processor other than this machine's is a
# cross build.
if(NOT CMAKE_SYSTEM_PROCESSOR STREQUAL CMAKE_HOST_SYSTEM_PROCESSOR)
	set(CMAKE_SYSTEM_NAME Linux)
endif()
set(CMAKE_C_COMPILER ${EXEC_CHECKS_MUSL_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${EXEC_CHECKS_MUSL_TRIPLET}-gcc)
# The wrapper's name is no prefix of the binutils', which are the GNU
# triplet's: the release files are split into program and debug
# information by the objcopy of their own processor.
foreach(tool ar ranlib nm objcopy objdump readelf strip)
	string(TOUPPER ${tool} name)
	set(CMAKE_${name} /usr/bin/${EXEC_CHECKS_GNU_TRIPLET}-${tool})
endforeach()
set(CMAKE_FIND_ROOT_PATH /usr/lib/${EXEC_CHECKS_MUSL_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
