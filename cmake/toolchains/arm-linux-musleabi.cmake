# 32-bit Arm EABI soft-float with Debian's musl (package musl-dev:armel, with g++-arm-linux-gnueabi).
set(CMAKE_SYSTEM_PROCESSOR arm)
set(EXEC_CHECKS_MUSL_TRIPLET arm-linux-musleabi)
set(EXEC_CHECKS_GNU_TRIPLET arm-linux-gnueabi)
include(${CMAKE_CURRENT_LIST_DIR}/with-musl.cmake)
