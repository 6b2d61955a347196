# 64-bit little-endian MIPS with Debian's musl (package musl-dev:mips64el, with g++-mips64el-linux-gnuabi64).
set(CMAKE_SYSTEM_PROCESSOR mips64)
set(EXEC_CHECKS_MUSL_TRIPLET mips64el-linux-musl)
set(EXEC_CHECKS_GNU_TRIPLET mips64el-linux-gnuabi64)
include(${CMAKE_CURRENT_LIST_DIR}/with-musl.cmake)
