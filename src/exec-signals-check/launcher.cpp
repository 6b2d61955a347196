// The launcher: leaves signal state of every kind an exec must treat its own
// way (the process's pending set, one thread's pending set, another's, the
// exec'ing thread's mask, a handler, an ignored signal, an alternate stack),
// proves each is in place, and has worker 1 exec while the main thread and
// worker 0 sleep.
//
// The signals left pending are ones the check's new image may be handed
// with its mask lost: a pending signal is delivered on the first return to
// user space, before any code of the new image runs, and nothing it does
// can block it in time. So the two that must stay pending, SIGURG for the
// process and SIGWINCH for worker 1, are signals whose default action is to
// be ignored: a broken exec that empties the mask only takes them off the
// pending set, and the new image still says FAIL and names the difference.
//
// Worker 0's cannot be one of those: it must be a real-time signal, a
// thread's queue of which must go with the thread, and every real-time
// signal ends the process by default. Nor can it be set to be ignored, as
// POSIX leaves it open whether a blocked signal that is ignored is kept
// pending at all. It stays blocked in worker 0 alone and out of the mask
// worker 1 hands on: an emulator may renumber real-time signals on their
// way to a native image (qemu-user's guest signal 34 is the host's 36), and
// the mask would then differ for a signal the exec'ing thread never
// blocked. So an exec that wrongly hands it to the new image ends the new
// image by it, before any code of it runs: a death by that signal, never a
// pass, though not a FAIL that names it.

#include "exec-signals-check/check.h"

#include <errno.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "common/current_tid.h"
#include "common/old_threads.h"
#include "common/report.h"
#include "common/running_program.h"
#include "exec-signals-check/signal_set.h"
#include "common/claim.h"
#include "common/report.h"
#include "common/sleeper.h"
#include "common/workers.h"

// Set by the main thread before the workers start, or by worker 1 alone.
// The vector lives in static storage so that nothing it points to is on a
// stack that the exec is about to tear down.
static char *exec_args[6];
static const char *exec_argv0;
static int32_t main_tid;
// The running file, opened by the main thread while worker 1 starts, and
// read by worker 1 only once the main thread is asleep.
static int exec_fd = -1;
// The main thread and worker 0: asleep while worker 1 execs.
static struct sleeper sleepers[2];
// The real-time signal left pending for worker 0 alone. SIGRTMIN is a
// value the C library picks at run time (glibc keeps the first two for
// itself, musl three), so the new image is told which one it was.
static int worker0_signal;
// Worker 1's alternate signal stack, which the exec must take down.
static char alternate_stack[64 * 1024];
// Worker 0 sets itself up only once both workers have been announced, so
// that a set-up call of its own that fails cannot cut the progress lines
// short.
static pthread_mutex_t start_lock = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t started_cond = PTHREAD_COND_INITIALIZER;
static bool started;

// The SIGTERM handler the exec must reset to the default action. Nothing
// sends SIGTERM; a handler that ran would change nothing the check sees.
static void on_sigterm(int)
{
}

static void set_action(int signal, void (*handler)(int), const char *call)
{
	struct sigaction action = {};

	action.sa_handler = handler;
	sigemptyset(&action.sa_mask);
	if (sigaction(signal, &action, nullptr) != 0) {
		perror(call);
		exit(1);
	}
}

// The calling thread's view of what is pending: the process's set and its
// own.
static void pending_signals(sigset_t *pending)
{
	if (sigpending(pending) != 0)
		die("sigpending");
}

// A signal sent but not found where the check needs it: the situation under
// test never came about, which is not a verdict on the exec.
[[noreturn]] static void not_pending(const char *what, int signal)
{
	fprintf(stderr, "%s: %s %d is not pending after it was sent: nothing "
	    "was checked\n", program_name, what, signal);
	exit(1);
}

// tgkill through the C library where it has it (glibc since 2.30), which a
// preloaded shim can stand in for, and as the system call elsewhere: musl's
// header declares it for C only under _GNU_SOURCE, and older libraries have
// none.
static int tgkill_call(int32_t pid, int32_t tid, int signal)
{
#if defined(__GLIBC__) && (__GLIBC__ > 2 || __GLIBC_MINOR__ >= 30)
	return tgkill(pid, tid, signal);
#else
	return static_cast<int>(syscall(SYS_tgkill, pid, tid, signal));
#endif
}

static void send_to_thread(int32_t tid, int signal)
{
	if (tgkill_call(main_tid, tid, signal) != 0)
		die("tgkill");
}

// Worker 0: blocks the real-time signal, has one sent to itself, and
// sleeps with it pending, so that it goes with the thread at the exec.
[[noreturn]] static void *hold_signal_and_sleep(void *)
{
	sigset_t pending;

	pthread_mutex_lock(&start_lock);
	while (!started)
		pthread_cond_wait(&started_cond, &start_lock);
	pthread_mutex_unlock(&start_lock);

	block_signal(worker0_signal);
	send_to_thread(probe_tid(), worker0_signal);
	pending_signals(&pending);
	if (sigismember(&pending, worker0_signal) != 1)
		not_pending("real-time signal", worker0_signal);
	if (sigismember(&pending, SIGURG) != 1)
		not_pending("SIGURG", SIGURG);
	sleeper_main(&sleepers[1]);
}

// Worker 1: the thread whose mask, own pending signal and alternate stack
// the exec must deal with, and whose ID the exec must take away.
[[noreturn]] static void *exec_from_worker(void *)
{
	struct sleeper *const asleep[2] = { &sleepers[0], &sleepers[1] };
	int32_t tid = probe_tid();
	char mask_text[signal_set_text_size];
	sigset_t mask, pending;
	int error;

	hand_over_id(exec_args, 1, main_tid);
	hand_over_id(exec_args, 2, tid);
	// Worker 0 has set itself up once it is asleep; this thread's own
	// set-up comes after, which keeps every set-up call in one order from
	// run to run. The sleepers stay asleep for seconds, far longer than
	// what is left to do before the exec.
	await_sleepers(asleep, 2);

	block_signal(SIGWINCH);
	send_to_thread(tid, SIGWINCH);
	stack_t stack = {};
	stack.ss_sp = alternate_stack;
	stack.ss_size = sizeof alternate_stack;
	if (sigaltstack(&stack, nullptr) != 0)
		die("sigaltstack");
	if ((error = pthread_sigmask(SIG_BLOCK, nullptr, &mask)) != 0)
		die_with("pthread_sigmask", error);
	pending_signals(&pending);
	if (sigismember(&pending, SIGURG) != 1)
		not_pending("SIGURG", SIGURG);
	if (sigismember(&pending, SIGWINCH) != 1)
		not_pending("SIGWINCH", SIGWINCH);
	// The new image must find this mask, pending signals included.
	format_signal_set(&mask, mask_text);
	if (asprintf(&exec_args[3], "%s", mask_text) < 0)
		die("asprintf");
	hand_over_id(exec_args, 4, worker0_signal);
	hand_over_threads();
	claim_exec(main_tid);
	exec_running_program(exec_fd, exec_argv0, exec_args);
}

void run_signals_launcher(char *argv[])
{
	pthread_t worker1;
	const struct worker_start starts[2] = {
		{ hold_signal_and_sleep, nullptr, &sleepers[1].thread },
		{ exec_from_worker, nullptr, &worker1 },
	};
	sigset_t pending;

	// The main thread's ID is the process ID, the one the new image must
	// have; it is read before any other thread exists.
	main_tid = probe_main_thread();
	// The new image keeps the caller's argv[0].
	exec_args[0] = argv[0];
	exec_argv0 = argv[0];
	sleepers[0].thread = pthread_self();
	worker0_signal = SIGRTMIN;
	block_report_signal();

	set_action(SIGTERM, on_sigterm, "sigaction\n");
	set_action(SIGPIPE, SIG_IGN, "sigaction\n");
	// Blocked here, before any other thread exists, and so in every
	// thread: the process-directed SIGURG stays pending in the
	// process's own set, which the exec must keep.
	block_signal(SIGURG);
	if (kill(main_tid, SIGURG) != 0)
		die("kill");
	pending_signals(&pending);
	if (sigismember(&pending, SIGURG) != 1)
		not_pending("SIGURG", SIGURG);

	start_workers(starts, 2);
	pthread_mutex_lock(&start_lock);
	started = true;
	pthread_cond_signal(&started_cond);
	pthread_mutex_unlock(&start_lock);

	// The main thread must be alive and asleep when worker 1 execs, as
	// worker 0 is; if it ever wakes, the exec left it behind or never
	// came, and it says so. Its check-in orders exec_fd before worker 1's
	// read of it.
	exec_fd = open_running_program();
	sleeper_main(&sleepers[0]);
}
