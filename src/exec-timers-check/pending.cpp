/*
 * Polls for and consumes a blocked signal synchronously, without waiting.
 */
#include "exec-timers-check/pending.h"

#include <errno.h>
#include <signal.h>
#include <time.h>

#include "common/report.h"

bool is_pending(int signal)
{
	sigset_t pending;

	if (sigpending(&pending) != 0)
		die("sigpending");
	return sigismember(&pending, signal) == 1;
}

void take_pending(int signal)
{
	sigset_t set;
	struct timespec now = { 0, 0 };

	sigemptyset(&set);
	sigaddset(&set, signal);
	// With nothing pending, the zero timeout fails at once with EAGAIN; only EINTR retries.
	while (sigtimedwait(&set, nullptr, &now) < 0 && errno == EINTR)
		;
}
