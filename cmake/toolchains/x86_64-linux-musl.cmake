# x86 64 with Debian's musl (package musl-dev:amd64, with g++-x86_64-linux-gnu).
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(EXEC_CHECKS_MUSL_TRIPLET x86_64-linux-musl)
set(EXEC_CHECKS_GNU_TRIPLET x86_64-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/with-musl.cmake)
