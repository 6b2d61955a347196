/*
 * The floor for exec-timers-check: its steps with nothing reported. The
 * main thread blocks SIGUSR1 and SIGALRM, forks a counting process whose
 * timer is on its CPU clock every millisecond and asks it once, creates a
 * POSIX timer (SIGUSR1) and arms the interval timer (SIGALRM), each every
 * 10 ms, starts the workers and sleeps; worker 1 waits until both are seen
 * asleep, spends CPU until the counter's count has grown by 3, waits until
 * both signals are pending, reads the timer and the interval timer, has
 * the counter arm its timer anew, takes SIGALRM off and arms the interval
 * timer anew (first after 20 ms), and re-executes the running file by
 * descriptor with the IDs, the timer's ID, the counter's and its socket. The new image looks for the old timer,
 * reads the interval timer, takes SIGALRM off and waits until it is pending
 * again and 50 ms have passed, SIGUSR1 never pending, spends CPU until the
 * count has grown by 3 again, ends the counter and reaps it, compares its
 * IDs and ends its main thread with the kernel's thread exit, as the check's does.
 */
#include "floor_steps.h"

#include <errno.h>
#include <poll.h>
#include <stdint.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>

static char *exec_args[7];
static const char *exec_argv0;
static int main_tid;
static int exec_fd = -1;
static struct floor_sleeper sleepers[2];
static timer_t old_timer;
static pid_t counter_pid;
static int counter_fd;

static void block(int signal)
{
	sigset_t set;

	sigemptyset(&set);
	sigaddset(&set, signal);
	if (pthread_sigmask(SIG_BLOCK, &set, NULL) != 0)
		floor_fail("pthread_sigmask");
}

static int is_pending(int signal)
{
	sigset_t pending;

	if (sigpending(&pending) != 0)
		floor_fail("sigpending");
	return sigismember(&pending, signal) == 1;
}

static void take_pending(int signal)
{
	sigset_t set;
	struct timespec now = { 0, 0 };

	sigemptyset(&set);
	sigaddset(&set, signal);
	while (sigtimedwait(&set, NULL, &now) < 0 && errno == EINTR)
		;
}

static void count(int target, int fd)
{
	clockid_t clock;
	timer_t timer;
	struct sigevent event = { .sigev_notify = SIGEV_SIGNAL, .sigev_signo = SIGUSR2 };
	struct itimerspec every = { { 0, 1000000 }, { 0, 1000000 } };
	int64_t expiries = 0;
	sigset_t set;
	siginfo_t info;
	struct timespec now = { 0, 0 };
	char byte;

	block(SIGUSR2);
	sigemptyset(&set);
	sigaddset(&set, SIGUSR2);
	if (clock_getcpuclockid(target, &clock) != 0 || timer_create(clock, &event, &timer) != 0 ||
	    timer_settime(timer, 0, &every, NULL) != 0)
		floor_fail("the counter's timer");
	for (;;) {
		struct pollfd request = { fd, POLLIN, 0 };
		if (poll(&request, 1, 120000) <= 0 || read(fd, &byte, 1) != 1)
			_exit(0);
		while (sigtimedwait(&set, &info, &now) == SIGUSR2)
			expiries += 1 + (info.si_overrun > 0 ? info.si_overrun : 0);
		if (byte == 'a') {
			struct itimerspec later = { { 0, 1000000 }, { 0, 4000000 } };
			if (timer_settime(timer, 0, &later, NULL) != 0)
				_exit(1);
		}
		if (send(fd, &expiries, sizeof expiries, MSG_NOSIGNAL) != sizeof expiries)
			_exit(1);
	}
}

static int64_t ask_with(const char *request)
{
	int64_t expiries;
	struct pollfd answer = { counter_fd, POLLIN, 0 };

	if (send(counter_fd, request, 1, MSG_NOSIGNAL) != 1 || poll(&answer, 1, 2000) != 1 ||
	    read(counter_fd, &expiries, sizeof expiries) != sizeof expiries)
		floor_fail("the counter");
	return expiries;
}

static int64_t ask(void)
{
	return ask_with("c");
}

/* Two of the counter's periods of CPU time (or 10 ms), then its count,
 * until it has grown by 3. */
static void spend_until_counted(void)
{
	int64_t from = ask(), now = from;
	volatile unsigned long turns = 0;

	while (now - from < 3) {
		struct timespec start, since, t;
		clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &start);
		clock_gettime(CLOCK_MONOTONIC, &since);
		do {
			for (int i = 0; i < 4096; i++)
				turns = turns + 1;
			clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
		} while ((t.tv_sec - start.tv_sec) * 1000000L +
		    (t.tv_nsec - start.tv_nsec) / 1000L < 2000 && floor_elapsed_ms(&since) < 10);
		now = ask();
	}
}

static void *exec_from_worker(void *arg)
{
	struct floor_sleeper *const asleep[2] = { &sleepers[0], &sleepers[1] };
	struct timespec since;
	struct itimerspec left;
	struct itimerval interval;

	(void)arg;
	floor_hand_over_ids(exec_args, main_tid);
	if (asprintf(&exec_args[3], "%d", (int)(intptr_t)old_timer) < 0 ||
	    asprintf(&exec_args[4], "%d", (int)counter_pid) < 0 ||
	    asprintf(&exec_args[5], "%d", counter_fd) < 0)
		floor_fail("asprintf");
	floor_await(asleep, 2);
	spend_until_counted();
	clock_gettime(CLOCK_MONOTONIC, &since);
	while (!is_pending(SIGUSR1) || !is_pending(SIGALRM))
		floor_give_way(&since);
	if (timer_gettime(old_timer, &left) != 0 || getitimer(ITIMER_REAL, &interval) != 0)
		floor_fail("the timers");
	/* The counter's timer and the interval timer armed anew. */
	ask_with("a");
	take_pending(SIGALRM);
	interval.it_interval.tv_usec = 10000;
	interval.it_value.tv_sec = 0;
	interval.it_value.tv_usec = 20000;
	if (setitimer(ITIMER_REAL, &interval, NULL) != 0)
		floor_fail("setitimer");
	floor_hand_over_threads();
	floor_claim_exec();
	floor_exec_self(exec_fd, exec_argv0, exec_args);
	return NULL;
}

static void verify_timers(char *argv[])
{
	struct itimerspec left;
	struct itimerval interval;
	struct timespec since;
	int status;

	counter_pid = (pid_t)strtol(argv[4], NULL, 10);
	counter_fd = (int)strtol(argv[5], NULL, 10);
	if (is_pending(SIGUSR1) ||
	    timer_gettime((timer_t)(intptr_t)strtol(argv[3], NULL, 10), &left) == 0 ||
	    errno != EINVAL)
		floor_fail("the old timer");
	if (getitimer(ITIMER_REAL, &interval) != 0 || interval.it_interval.tv_usec != 10000)
		floor_fail("the interval timer");
	take_pending(SIGALRM);
	clock_gettime(CLOCK_MONOTONIC, &since);
	while (!is_pending(SIGALRM) || floor_elapsed_ms(&since) < 50) {
		if (is_pending(SIGUSR1))
			floor_fail("the old timer's signal");
		floor_give_way(&since);
	}
	spend_until_counted();
	if (close(counter_fd) != 0 || waitpid(counter_pid, &status, 0) != counter_pid ||
	    !WIFEXITED(status) || WEXITSTATUS(status) != 0)
		floor_fail("the counter's end");
}

int main(int argc, char *argv[])
{
	pthread_t worker1;
	const struct floor_start starts[2] = {
		{ floor_sleeper_main, &sleepers[1], &sleepers[1].thread },
		{ exec_from_worker, NULL, &worker1 },
	};
	struct sigevent event = { .sigev_notify = SIGEV_SIGNAL, .sigev_signo = SIGUSR1 };
	struct itimerspec every = { { 0, 10000000 }, { 0, 10000000 } };
	struct itimerval interval = { { 0, 10000 }, { 0, 10000 } };
	int fds[2];

	if (argc > 1) {
		if (argc != 6)
			floor_fail("the arguments");
		/* The IDs first, as the check's, then the timers. */
		floor_verify(3, argv);
		verify_timers(argv);
		floor_end_thread();
	}
	main_tid = floor_main_thread();
	exec_args[0] = argv[0];
	exec_argv0 = argv[0];
	sleepers[0].thread = pthread_self();
	floor_block_signal();
	block(SIGUSR1);
	block(SIGALRM);
	if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0)
		floor_fail("socketpair");
	counter_pid = fork();
	if (counter_pid < 0)
		floor_fail("fork");
	if (counter_pid == 0) {
		close(fds[0]);
		count(main_tid, fds[1]);
	}
	close(fds[1]);
	counter_fd = fds[0];
	ask();
	if (timer_create(CLOCK_MONOTONIC, &event, &old_timer) != 0 ||
	    timer_settime(old_timer, 0, &every, NULL) != 0 ||
	    setitimer(ITIMER_REAL, &interval, NULL) != 0)
		floor_fail("the timers");
	floor_start_workers(starts, 2);
	exec_fd = floor_open_self();
	floor_sleeper_main(&sleepers[0]);
	return 1;
}
