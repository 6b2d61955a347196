// The calling thread's kernel thread ID and its process ID, asked of the
// kernel on every call.
#ifndef EXEC_CHECK_CURRENT_TID_H
#define EXEC_CHECK_CURRENT_TID_H

#include <stdint.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "common/report.h"
#include "common/task_state.h"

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
// verdict, so it ends the process as a failed set-up call does. Where /proc
// is mounted the answer is held against the kernel's own view of the
// thread there: a tracer that injects one made-up number for gettid and
// getpid alike would otherwise be agreed with by every comparison the check
// makes, and pass.
inline int32_t probe_tid()
{
	int32_t tid = current_tid();

	if (tid <= 0) 
		die("gettid");
	confirm_thread_ids(tid, 0, nullptr);
	return tid;
}

// The process ID the kernel gives the caller now, for the same reason as
// current_tid: a C library's getpid may answer from a copy kept from before
// the exec.
inline int32_t current_pid()
{
	return static_cast<int32_t>(syscall(SYS_getpid));
}

// probe_tid and the process ID at once, for a check that compares both,
// failing as probe_tid does (no process has an ID of 0 or below): one read
// of the thread's status in /proc holds the pair.
inline void probe_ids(int32_t *tid, int32_t *pid)
{
	*tid = current_tid();
	if (*tid <= 0)
		die("gettid");
	*pid = current_pid();
	if (*pid <= 0)
		die("getpid");
	confirm_thread_ids(*tid, *pid, nullptr);
}

// The main thread's ID, asked of the kernel both as the caller's thread ID
// and as the process ID, which for a main thread are one number. A platform
// that makes up one of them (a tracer's injected return value, an emulator's
// own numbering) gets a FAIL naming both, not a verdict built on a number
// nobody had from the kernel. Both are held against /proc (one read) before
// they are compared, so that a made-up number is named as such whichever
// probe a check makes first.
inline int32_t probe_main_thread()
{
	int32_t tid, pid;

	probe_ids(&tid, &pid);
	if (tid != pid)
		fail("main thread ID %d != process ID %d", tid, pid);
	return tid;
}

#endif
