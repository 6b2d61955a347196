# 64-bit IBM Z with Debian's musl (package musl-dev:s390x, with g++-s390x-linux-gnu).
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(EXEC_CHECKS_MUSL_TRIPLET s390x-linux-musl)
set(EXEC_CHECKS_GNU_TRIPLET s390x-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/with-musl.cmake)
