// The calling thread's kernel thread ID, asked of the kernel on every call.
#ifndef EXEC_TID_CHECK_CURRENT_TID_H
#define EXEC_TID_CHECK_CURRENT_TID_H

#include <stdint.h>
#include <sys/syscall.h>
#include <unistd.h>

// A raw system call rather than getpid() or a C library wrapper: the whole
// point is to see what the kernel says now, and a library may cache the
// process ID across the exec that this program exists to test.
inline int32_t current_tid()
{
	return static_cast<int32_t>(syscall(SYS_gettid));
}

#endif
