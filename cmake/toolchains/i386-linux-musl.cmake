# 32-bit x86 with Debian's musl (package musl-dev:i386, with g++-i686-linux-gnu).
set(CMAKE_SYSTEM_PROCESSOR i686)
set(EXEC_CHECKS_MUSL_TRIPLET i386-linux-musl)
set(EXEC_CHECKS_GNU_TRIPLET i686-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/with-musl.cmake)
