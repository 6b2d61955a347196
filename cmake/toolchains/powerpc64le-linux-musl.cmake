# 64-bit little-endian POWER with Debian's musl (package musl-dev:ppc64el, with g++-powerpc64le-linux-gnu).
set(CMAKE_SYSTEM_PROCESSOR ppc64le)
set(EXEC_CHECKS_MUSL_TRIPLET powerpc64le-linux-musl)
set(EXEC_CHECKS_GNU_TRIPLET powerpc64le-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/with-musl.cmake)
