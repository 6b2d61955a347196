/*
 * Reads the monotonic clock as a single nanosecond count and puts names to lock results for the
 * verifier's messages.
 */
#include "exec-robust-check/robust.h"

#include <errno.h>
#include <stdio.h>
#include <time.h>

int64_t monotonic_ns()
{
	struct timespec now;

	clock_gettime(CLOCK_MONOTONIC, &now);
	return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

const char *result_name(int result, char *out, int size)
{
	static const struct { int value; const char *name; } names[] = {
		{ 0, "0" }, { EOWNERDEAD, "EOWNERDEAD" },
		{ ETIMEDOUT, "ETIMEDOUT" }, { ENOTRECOVERABLE, "ENOTRECOVERABLE" },
		{ EDEADLK, "EDEADLK" }, { EINVAL, "EINVAL" }, { EBUSY, "EBUSY" },
		{ EPERM, "EPERM" }, { ENOSYS, "ENOSYS" }, { ENOTSUP, "ENOTSUP" },
		{ EAGAIN, "EAGAIN" }, { EINTR, "EINTR" },
	};

	for (const auto &n : names) {
		if (n.value == result)
			return n.name;
	}
	// Only a result missing from the table fills out; a listed one returns a static string, so
	// callers must use the returned pointer.
	snprintf(out, static_cast<size_t>(size), "error %d", result);
	return out;
}
