// How a check reports a set-up call that failed.
#ifndef EXEC_CHECK_DIE_WITH_H
#define EXEC_CHECK_DIE_WITH_H

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>

// pthread functions return their error rather than setting errno; put it
// where perror looks so that the report names the real cause. The call's
// name ends in a newline, so the reason starts a line of its own.
[[noreturn]] inline void die_with(const char *call, int error)
{
	errno = error;
	perror(call);
	exit(1);
}

#endif
