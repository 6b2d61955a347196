// The launcher: starts six workers that each wait in a different way, proves
// each is in its wait, and re-executes the running program from the main
// thread with its thread ID. Each wait is bounded, so that a thread a broken
// exec leaves behind comes out of it and reports within seconds; and by
// nothing that an exec takes away (a POSIX timer, which every exec deletes,
// would leave a worker that the exec forgot waiting for ever).

#include "exec-blocked-check/check.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include "common/current_tid.h"
#include "common/old_threads.h"
#include "common/report.h"
#include "common/running_program.h"
#include "common/claim.h"
#include "common/clock.h"
#include "common/sleeper.h"
#include "common/workers.h"

// The kernel's value (FUTEX_WAIT | FUTEX_PRIVATE_FLAG), defined here since
// not every C library's build has the kernel's headers (musl-gcc has none).
#ifndef FUTEX_WAIT_PRIVATE
#define FUTEX_WAIT_PRIVATE 128
#endif

// The workers, in the order they start ("Creating thread N").
enum { in_futex, in_read, in_nanosleep, in_poll, in_sigsuspend, in_loop, blocked_count };

// What /proc must show of each once it is in its wait: asleep in the kernel,
// or running in user space for the loop.
static const char blocked_states[blocked_count] = { 'S', 'S', 'S', 'S', 'S', 'R' };

// As long as a sleeper sleeps: long after the exec, which ends every wait.
static const time_t bound_seconds = 5;

// The sigsuspend's bound, the one wait that only a signal ends: sent by the
// process's real-time interval timer, which an exec keeps (a POSIX timer it
// deletes). Blocked in every thread but inside the sigsuspend, so that it
// is that thread's wherever it is sent, and pending and harmless in a new
// image, which inherits the exec'ing thread's mask. Not SIGVTALRM, which
// the sleepers keep for their report.
static const int bound_signal = SIGALRM;
// How many turns the loop makes between two looks at the clock: the C
// library reads the monotonic clock in user space (the vDSO) where the
// kernel offers it, and a look every few hundred microseconds costs the
// loop nothing.
static const unsigned long turns_between_looks = 1ul << 16;

// The vector for execv lives in static storage so that nothing it points to
// is on a stack that the exec is about to tear down.
static char *exec_args[3];
static struct sleeper workers[blocked_count];
// The word the futex waiter waits on while it holds 0, which nobody changes.
static int futex_word;
// A connected pair of sockets that nobody writes to, whose other end stays
// open: a read of the one and a poll for its input both wait. The read's
// bound is the socket's own receive timeout, which goes with the open file
// that the blocked read holds, whatever an exec does to the descriptor.
static int socket_fds[2];

static void on_bound(int)
{
}

// Arms the process's real-time interval timer to send bound_signal once,
// after bound_seconds.
static void arm_bound()
{
	struct itimerval when = {};

	when.it_value.tv_sec = bound_seconds;
	if (setitimer(ITIMER_REAL, &when, nullptr) != 0)
		die_at_once("setitimer");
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
	struct timespec start;

	clock_gettime(CLOCK_MONOTONIC, &start);
	sleeper_check_in(&workers[in_read]);
	// A read with a receive timeout is not restarted after a stop (job
	// control, a tracer's attach, a sanitizer's stop of every thread at
	// exit) as one without is: it returns EINTR, and goes back to wait
	// until its bound.
	ssize_t n;
	while ((n = read(socket_fds[0], &byte, 1)) < 0 && errno == EINTR &&
	    elapsed_ms(start) < bound_seconds * 1000)
		;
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
	struct pollfd input = { socket_fds[0], POLLIN, 0 };

	sleeper_check_in(&workers[in_poll]);
	int r = poll(&input, 1, static_cast<int>(bound_seconds * 1000));
	report_returned("poll", r < 0 ? errno : 0);
}

[[noreturn]] static void *wait_in_sigsuspend(void *)
{
	sigset_t mask;
	int error;

	// The thread's own mask, with the bound signal open.
	if ((error = pthread_sigmask(SIG_BLOCK, nullptr, &mask)) != 0) {
		errno = error;
		die_at_once("pthread_sigmask");
	}
	sigdelset(&mask, bound_signal);
	arm_bound();
	sleeper_check_in(&workers[in_sigsuspend]);
	sigsuspend(&mask);
	report_returned("sigsuspend", errno);
}

[[noreturn]] static void *spin_in_loop(void *)
{
	struct timespec start;

	clock_gettime(CLOCK_MONOTONIC, &start);
	sleeper_check_in(&workers[in_loop]);
	// No system call from here on: the exec must end a thread that never
	// enters the kernel of its own accord. The loop's bound is its own
	// look at the clock, which no exec can take away.
	for (unsigned long turns = 1;; turns++) {
		if (turns % turns_between_looks == 0 &&
		    elapsed_ms(start) >= bound_seconds * 1000)
			break;
		// Kept from being folded away, at no cost.
		__asm__ volatile("" ::: "memory");
	}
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
	struct sigaction action = {};

	for (int i = 0; i < blocked_count; i++)
		starts[i] = { routines[i], nullptr, &workers[i].thread };
	// Probed before any worker starts: a made-up ID is then reported
	// before a worker aims its timer at a thread that is not there.
	int32_t tid = probe_main_thread();
	exec_args[0] = argv[0];
	block_report_signal();
	block_signal(bound_signal);
	action.sa_handler = on_bound;
	sigemptyset(&action.sa_mask);
	if (sigaction(bound_signal, &action, nullptr) != 0)
		die("sigaction");
	// Close-on-exec, so that nothing of it reaches the new image.
	if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, socket_fds) != 0)
		die("socketpair");
	struct timeval read_bound = { bound_seconds, 0 };
	if (setsockopt(socket_fds[0], SOL_SOCKET, SO_RCVTIMEO, &read_bound,
	    sizeof read_bound) != 0)
		die("setsockopt");

	start_workers(starts, blocked_count);

	hand_over_id(exec_args, 1, tid);

	// The exec proves something only with every worker in its wait; the
	// new image keeps the caller's argv[0].
	int self = open_running_program();
	await_states(blocked, blocked_states, blocked_count);
	hand_over_threads();
	claim_exec(tid);
	exec_running_program(self, argv[0], exec_args);
}
