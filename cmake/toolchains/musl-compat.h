/*
 * Included before every C++ source of the musl build: libstdc++'s headers,
 * set up for glibc, test glibc's version, which musl does not define.
 */
#ifndef __GLIBC_PREREQ
#define __GLIBC_PREREQ(major, minor) 0
#endif
