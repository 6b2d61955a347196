# 64-bit Arm with Debian's musl (package musl-dev:arm64, with g++-aarch64-linux-gnu).
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(EXEC_CHECKS_MUSL_TRIPLET aarch64-linux-musl)
set(EXEC_CHECKS_GNU_TRIPLET aarch64-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/with-musl.cmake)
