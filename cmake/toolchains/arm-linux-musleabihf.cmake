# 32-bit Arm EABI hard-float with Debian's musl (package musl-dev:armhf, with g++-arm-linux-gnueabihf).
set(CMAKE_SYSTEM_PROCESSOR arm)
set(EXEC_CHECKS_MUSL_TRIPLET arm-linux-musleabihf)
set(EXEC_CHECKS_GNU_TRIPLET arm-linux-gnueabihf)
include(${CMAKE_CURRENT_LIST_DIR}/with-musl.cmake)
