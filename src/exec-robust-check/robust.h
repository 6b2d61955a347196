// What the two halves of exec-robust-check share: the memory shared with
// the waiting child, the report it writes through a pipe, and the bounds.
#ifndef EXEC_ROBUST_CHECK_ROBUST_H
#define EXEC_ROBUST_CHECK_ROBUST_H

#include <pthread.h>
#include <stdint.h>

// The kernel's robust-futex protocol, the same on every processor: the
// owner's thread ID in the low bits of the lock word, and a bit for
// waiters.
inline constexpr uint32_t futex_waiters = 0x80000000u;
inline constexpr uint32_t futex_tid_mask = 0x3fffffffu;

// Shared by the launcher's image and the waiting child (MAP_SHARED, made
// before the fork): the mutex, and what the child says of itself before it
// waits. The child writes its ID before it sets ready, with a release
// store, so that whoever sees ready sees it.
struct robust_area {
	pthread_mutex_t mutex;
	int ready;
	// The child's ID in the numbering of the mounted /proc; 0 where there
	// is no /proc.
	int32_t waiter_proc_pid;
};

// What the child writes through the pipe once its lock call returns: one
// write, smaller than PIPE_BUF, so whole or not at all.
struct waiter_report {
	int lock_result;        // what pthread_mutex_timedlock returned
	int consistent_result;  // pthread_mutex_consistent's, after EOWNERDEAD
	int unlock_result;      // pthread_mutex_unlock's, once it owns the lock
	int32_t waiter_tid;     // its own thread ID, from gettid
	int32_t owner;          // the lock word's thread ID after the lock call
	int64_t woke_ns;        // CLOCK_MONOTONIC when the lock call returned
};

// The lock word of a mutex of this C library: the futex the kernel's
// robust list names. glibc keeps it first, musl second after the type.
inline volatile uint32_t *lock_word(pthread_mutex_t *mutex)
{
#if defined(__GLIBC__)
	return reinterpret_cast<volatile uint32_t *>(&mutex->__data.__lock);
#else
	return reinterpret_cast<volatile uint32_t *>(&mutex->__u.__vi[1]);
#endif
}

// The bound, in milliseconds before the timeout multiplier: the child's
// own on its lock call, from the moment it is told to go. The exec follows
// within the launcher's proofs, and the kernel releases the robust list of
// each thread the exec ends before the exec completes, so the child is
// usually done before the new image reads. A kernel that never releases
// the mutex has the child report ETIMEDOUT at the bound.
inline constexpr long waiter_bound_ms = 3000;

// How long after the exec the new image waits for any report at all, past
// the child's bound: a child that says nothing by then is stuck.
inline constexpr long report_bound_ms = waiter_bound_ms + 1000;

// CLOCK_MONOTONIC in nanoseconds: the clock both processes read.
int64_t monotonic_ns();

// The name of a lock call's result ("EOWNERDEAD", "0", ...), into out.
const char *result_name(int result, char *out, int size);

#endif
