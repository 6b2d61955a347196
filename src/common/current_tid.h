// The calling thread's kernel thread ID, asked of the kernel on every call.
#ifndef EXEC_CHECK_CURRENT_TID_H
#define EXEC_CHECK_CURRENT_TID_H

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <unistd.h>

// A raw system call rather than getpid() or a C library wrapper: the whole
// point is to see what the kernel says now, and a library may cache the
// process ID across the exec that this program exists to test.
inline int32_t current_tid()
{
	return static_cast<int32_t>(syscall(SYS_gettid));
}

// current_tid for a check: no thread has an ID of 0 or below, so such a value
// means the probe itself failed (a seccomp filter that denies gettid, an
// emulator without it). Comparing it would turn "could not run" into a
// verdict, so it ends the process as a failed set-up call does.
inline int32_t probe_tid()
{
	int32_t tid = current_tid();

	if (tid <= 0) {
		perror("gettid\n");
		exit(1);
	}
	return tid;
}

#endif
