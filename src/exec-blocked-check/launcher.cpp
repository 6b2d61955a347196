// The launcher: starts six workers that each wait in a different way, proves
// each is in its wait, and re-executes the running program from the main
// thread with its thread ID. Each wait is bounded, so that a thread a broken
// exec leaves behind comes out of it and reports within seconds.

#include "exec-blocked-check/check.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include "common/current_tid.h"
#include "common/report.h"
#include "common/running_program.h"
#include "common/claim.h"
#include "common/report.h"
#include "common/sleeper.h"
#include "common/workers.h"

// The kernel's value (FUTEX_WAIT | FUTEX_PRIVATE_FLAG), defined here since
// not every C library's build has the kernel's headers (musl-gcc has none).
#ifndef FUTEX_WAIT_PRIVATE
#define FUTEX_WAIT_PRIVATE 128
#endif

// musl and newer glibc name the field; older glibc only has the union.
#ifndef sigev_notify_thread_id
#define sigev_notify_thread_id _sigev_un._tid
#endif

// The workers, in the order they start ("Creating thread N").
enum { in_futex, in_read, in_nanosleep, in_poll, in_sigsuspend, in_loop, blocked_count };

// What /proc must show of each once it is in its wait: asleep in the kernel,
// or running in user space for the loop.
static const char blocked_states[blocked_count] = { 'S', 'S', 'S', 'S', 'S', 'R' };

// As long as a sleeper sleeps: long after the exec, which ends every wait.
static const time_t bound_seconds = 5;

// Aimed by a timer at each worker whose wait has no timeout of its own:
// one to interrupt a call, and one of its own for the loop, so that no
// other worker's bound ends the loop before its own signal has come (which
// would then cut short its second of grace). Not SIGVTALRM, which the
// sleepers keep for their report.
static const int bound_signal = SIGALRM;
static const int loop_bound_signal = SIGUSR2;

// The vector for execv lives in static storage so that nothing it points to
// is on a stack that the exec is about to tear down.
static char *exec_args[3];
static struct sleeper workers[blocked_count];
// The word the futex waiter waits on while it holds 0, which nobody changes.
static int futex_word;
// A pipe that nobody writes to and whose write end stays open: a read of it
// and a poll for input both wait.
static int pipe_fds[2];
// Set by the loop's bound signal: ends the loop, which has no call for a
// signal to interrupt.
static int bound_reached;

static void on_bound(int)
{
}

static void on_loop_bound(int)
{
	__atomic_store_n(&bound_reached, 1, __ATOMIC_SEQ_CST);
}

// Arms a one-shot timer that sends signal to the calling thread alone after
// bound_seconds; the exec deletes it.
static void arm_bound(int signal)
{
	struct sigevent event = {};
	struct itimerspec when = {};
	timer_t timer;

	event.sigev_notify = SIGEV_THREAD_ID;
	event.sigev_signo = signal;
	event.sigev_notify_thread_id = current_tid();
	if (timer_create(CLOCK_MONOTONIC, &event, &timer) != 0)
		die_at_once("timer_create");
	when.it_value.tv_sec = bound_seconds;
	if (timer_settime(timer, 0, &when, nullptr) != 0)
		die_at_once("timer_settime");
}

[[noreturn]] static void *wait_in_futex(void *)
{
	// The kernel's own layout for this call, two longs, whatever size
	// the C library gives time_t: the raw call takes no translation.
	struct { long tv_sec; long tv_nsec; } bound = { bound_seconds, 0 };

	sleeper_check_in(&workers[in_futex]);
	long r = syscall(SYS_futex, &futex_word, FUTEX_WAIT_PRIVATE, 0, &bound,
	    nullptr, 0);
	report_returned("futex", r < 0 ? errno : 0);
}

[[noreturn]] static void *wait_in_read(void *)
{
	char byte;

	arm_bound(bound_signal);
	sleeper_check_in(&workers[in_read]);
	ssize_t n = read(pipe_fds[0], &byte, 1);
	report_returned("read", n < 0 ? errno : 0);
}

[[noreturn]] static void *wait_in_nanosleep(void *)
{
	struct timespec bound = { bound_seconds, 0 };

	sleeper_check_in(&workers[in_nanosleep]);
	int r = nanosleep(&bound, nullptr);
	report_returned("nanosleep", r < 0 ? errno : 0);
}

[[noreturn]] static void *wait_in_poll(void *)
{
	struct pollfd input = { pipe_fds[0], POLLIN, 0 };

	sleeper_check_in(&workers[in_poll]);
	int r = poll(&input, 1, static_cast<int>(bound_seconds * 1000));
	report_returned("poll", r < 0 ? errno : 0);
}

[[noreturn]] static void *wait_in_sigsuspend(void *)
{
	sigset_t mask;
	int error;

	// The thread's own mask, which leaves the bound signal open.
	if ((error = pthread_sigmask(SIG_BLOCK, nullptr, &mask)) != 0) {
		errno = error;
		die_at_once("pthread_sigmask");
	}
	arm_bound(bound_signal);
	sleeper_check_in(&workers[in_sigsuspend]);
	sigsuspend(&mask);
	report_returned("sigsuspend", errno);
}

[[noreturn]] static void *spin_in_loop(void *)
{
	arm_bound(loop_bound_signal);
	sleeper_check_in(&workers[in_loop]);
	// No system call from here on: the exec must end a thread that never
	// enters the kernel of its own accord.
	while (__atomic_load_n(&bound_reached, __ATOMIC_RELAXED) == 0)
		;
	report_returned("a busy loop", 0);
}

void run_blocked_launcher(char *argv[])
{
	struct sleeper *const blocked[blocked_count] = {
		&workers[0], &workers[1], &workers[2],
		&workers[3], &workers[4], &workers[5],
	};
	void *(*const routines[blocked_count])(void *) = {
		wait_in_futex, wait_in_read, wait_in_nanosleep,
		wait_in_poll, wait_in_sigsuspend, spin_in_loop,
	};
	struct worker_start starts[blocked_count];
	struct sigaction action = {}, loop_action = {};

	for (int i = 0; i < blocked_count; i++)
		starts[i] = { routines[i], nullptr, &workers[i].thread };
	// Probed before any worker starts: a made-up ID is then reported
	// before a worker aims its timer at a thread that is not there.
	int32_t tid = probe_main_thread();
	exec_args[0] = argv[0];
	block_report_signal();
	// Without SA_RESTART, so that the read comes out when its bound is
	// reached rather than going back to wait.
	action.sa_handler = on_bound;
	sigemptyset(&action.sa_mask);
	loop_action.sa_handler = on_loop_bound;
	sigemptyset(&loop_action.sa_mask);
	if (sigaction(bound_signal, &action, nullptr) != 0 ||
	    sigaction(loop_bound_signal, &loop_action, nullptr) != 0)
		die("sigaction");
	// Close-on-exec, so that nothing of it reaches the new image.
	if (pipe2(pipe_fds, O_CLOEXEC) != 0)
		die("pipe2");

	start_workers(starts, blocked_count);

	hand_over_id(exec_args, 1, tid);

	// The exec proves something only with every worker in its wait; the
	// new image keeps the caller's argv[0].
	int self = open_running_program();
	await_states(blocked, blocked_states, blocked_count);
	claim_exec(tid);
	exec_running_program(self, argv[0], exec_args);
}
