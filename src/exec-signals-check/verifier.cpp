// The verifier: the half of the check that runs in the re-executed image.
//
// An exec keeps the exec'ing thread's signal mask, the process's pending
// signals and the exec'ing thread's own; what was pending for a thread
// that the exec ended goes with it. Caught signals go back to their default
// action, ignored ones stay ignored, and the new image starts with no
// alternate signal stack. The process keeps its ID, now the exec'ing
// thread's.

#include "exec-signals-check/check.h"

#include <errno.h>
#include <pthread.h>
#include <signal.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "common/current_tid.h"
#include "common/report.h"
#include "common/parse_tid.h"
#include "exec-signals-check/signal_set.h"
#include "common/claim.h"
#include "common/report.h"
#include "common/sleeper.h"

#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer's run time gives every thread an alternate signal stack
// of its own as it starts, the new image's main thread included, which
// this check would take for one the exec kept. The sanitized build is for
// finding faults in the program, not in the platform: it goes without.
extern "C" const char *__asan_default_options()
{
	return "use_sigaltstack=0";
}
#endif

// The FAIL line's items, each "; "-separated from the one before.
static char differences[1024];

static const char *action_name(const struct sigaction &action)
{
	if (action.sa_handler == SIG_DFL)
		return "SIG_DFL";
	if (action.sa_handler == SIG_IGN)
		return "SIG_IGN";
	return "a handler";
}

static void read_action(int signal, struct sigaction *action)
{
	if (sigaction(signal, nullptr, action) != 0)
		die("sigaction");
}

// A real-time signal of this C library, as the launcher handed it over.
static int parse_real_time_signal(const char *text)
{
	char *end;
	errno = 0;
	long signal = strtol(text, &end, 10);

	if (errno != 0 || end == text || *end != '\0' || signal < SIGRTMIN ||
	    signal > SIGRTMAX)
		return 0;
	return static_cast<int>(signal);
}

void run_signals_verifier(int, char *argv[])
{
	// Parse first, probe second: nothing between the probes and the
	// comparison may run in another thread's name.
	int32_t main_tid = whole_tid_argument(argv, 1);
	int32_t former_tid = whole_tid_argument(argv, 2);
	// The exec'ing thread was another thread of the process, and no
	// thread has an ID of 0 or below: anything else names no exec from
	// another thread to check, and would pass whatever it names.
	if (former_tid <= 0 || former_tid == main_tid) {
		could_not_run("former thread ID %d must be above 0 and differ "
		    "from the main thread's %d: %s", former_tid, main_tid,
		    nothing_to_check);
	}
	sigset_t expected_mask;
	if (!parse_signal_set(argv[3], &expected_mask)) {
		could_not_run("signal mask \"%s\" is not a hexadecimal set of "
		    "signals 1 to %d: %s", argv[3], SIGRTMAX, nothing_to_check);
	}
	int other_signal = parse_real_time_signal(argv[4]);
	if (other_signal == 0) {
		could_not_run("signal \"%s\" is not a real-time signal (%d to "
		    "%d): %s", argv[4], SIGRTMIN, SIGRTMAX, nothing_to_check);
	}
	refuse_after_late_report();
	int32_t tid, pid;
	probe_ids(&tid, &pid);
	struct verdict_ids ids = { .pid = pid, .main = main_tid,
		.thread = former_tid, .tid = tid, .signal = other_signal };

	sigset_t mask, pending;
	int error;
	if ((error = pthread_sigmask(SIG_BLOCK, nullptr, &mask)) != 0)
		die_with("pthread_sigmask", error);
	if (sigpending(&pending) != 0)
		die("sigpending");
	struct sigaction term, pipe;
	read_action(SIGTERM, &term);
	read_action(SIGPIPE, &pipe);
	stack_t stack;
	if (sigaltstack(nullptr, &stack) != 0)
		die("sigaltstack");

	// The report signal stays out of it: it is the project's own, and
	// refuse_after_late_report has already looked at it.
	if (!same_signal_sets(&mask, &expected_mask, report_signal)) {
		char got[signal_set_text_size], want[signal_set_text_size];
		format_signal_set(&mask, got);
		format_signal_set(&expected_mask, want);
		append_item(differences, sizeof differences,
		    "mask %s (expected %s)", got, want);
	}
	if (sigismember(&pending, SIGURG) != 1)
		append_item(differences, sizeof differences,
		    "SIGURG not pending (expected pending)");
	if (sigismember(&pending, SIGWINCH) != 1)
		append_item(differences, sizeof differences,
		    "SIGWINCH not pending (expected pending)");
	if (sigismember(&pending, other_signal) == 1)
		append_item(differences, sizeof differences,
		    "signal %d of the other thread pending (expected "
		    "not pending)", other_signal);
	if (term.sa_handler != SIG_DFL)
		append_item(differences, sizeof differences,
		    "SIGTERM %s (expected SIG_DFL)", action_name(term));
	if (pipe.sa_handler != SIG_IGN)
		append_item(differences, sizeof differences,
		    "SIGPIPE %s (expected SIG_IGN)", action_name(pipe));
	if ((stack.ss_flags & SS_DISABLE) == 0)
		append_item(differences, sizeof differences,
		    "alternate signal stack of %zu bytes kept "
		    "(expected SS_DISABLE)", static_cast<size_t>(stack.ss_size));

	// The IDs first, in the declared form, and after them whatever
	// else differs.
	if (ids.tid != main_tid || ids.pid != main_tid)
		fail_as_declared(&ids, differences);
	if (differences[0] != '\0')
		fail("exec from thread %d: %s", former_tid, differences);
	pass(&ids);
}
