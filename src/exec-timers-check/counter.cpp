// The counting process: a timer that another process arms on this
// process's CPU-time clock must go on expiring while the new image runs,
// as the process's own timers do not. It lives in a child of the launcher,
// whose images ask it, over a socket that the exec keeps, for the count.

#include "exec-timers-check/counter.h"

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "common/claim.h"
#include "common/clock.h"
#include "common/report.h"

// The counting timer's signal, blocked in the counter and taken with
// sigtimedwait, each with its overruns: one signal stands for every
// expiry since the one before it was taken.
static const int counter_signal = SIGUSR2;
// The request bytes; each is answered with the count, as an int64_t. The
// second also arms the timer anew, to expire first only after
// rearm_delay_us of CPU time: a timer that has expired waits disarmed
// until its signal is taken, so that one handed to an exec that way would
// go on counting however the exec treated the timers on the process's
// clock.
static const char count_request = 'c';
static const char rearm_request = 'a';
static const long rearm_delay_us = 4 * counter_period_us;
// How long the counter waits for a request before it ends on its own: far
// beyond any run's, for a process whose images all ended without closing
// the socket (they cannot: the kernel closes it).
static const int idle_limit_ms = 120 * 1000;

// The expiries of timer whose signals are pending, added to *count.
static void take_expiries(int64_t *count)
{
	sigset_t set;
	siginfo_t info;
	struct timespec now = { 0, 0 };

	sigemptyset(&set);
	sigaddset(&set, counter_signal);
	for (;;) {
		int got = sigtimedwait(&set, &info, &now);
		if (got == counter_signal) {
			*count += 1 + (info.si_overrun > 0 ? info.si_overrun : 0);
			continue;
		}
		if (got < 0 && errno == EAGAIN)
			return;
		if (got < 0 && errno == EINTR)
			continue;
		die("sigtimedwait");
	}
}

// A timer_create refused for the clock itself: the platform has no timer
// on another process's CPU clock, which is not this check's to judge.
static bool clock_refused(int error)
{
	return error == EINVAL || error == ENOTSUP || error == ENOSYS;
}

[[noreturn]] static void count_expiries(int32_t target, int fd)
{
	clockid_t clock;
	timer_t timer;
	struct sigevent event = {};
	struct itimerspec every = {};
	int64_t count = 0;

	block_signal(counter_signal);
	int error = clock_getcpuclockid(target, &clock);
	if (error != 0 && clock_refused(error))
		does_not_apply("no CPU-time clock of another process (clock_getcpuclockid "
		    "of process %d: %s)", target, strerror(error));
	if (error != 0)
		die_with("clock_getcpuclockid", error);
	event.sigev_notify = SIGEV_SIGNAL;
	event.sigev_signo = counter_signal;
	if (timer_create(clock, &event, &timer) != 0) {
		if (errno == ENOSYS)
			does_not_apply("no POSIX timers (timer_create: %s)", strerror(errno));
		if (clock_refused(errno))
			does_not_apply("no timer on another process's CPU-time clock "
			    "(timer_create: %s)", strerror(errno));
		die("timer_create");
	}
	every.it_value.tv_nsec = counter_period_us * 1000;
	every.it_interval = every.it_value;
	if (timer_settime(timer, 0, &every, nullptr) != 0)
		die("timer_settime");

	for (;;) {
		struct pollfd request = { fd, POLLIN, 0 };
		int ready = poll(&request, 1, idle_limit_ms);
		if (ready < 0 && errno == EINTR)
			continue;
		if (ready < 0)
			die("poll");
		if (ready == 0)
			_exit(0);
		char byte;
		ssize_t n = read(fd, &byte, 1);
		if (n < 0 && errno == EINTR)
			continue;
		if (n < 0)
			die("read");
		// Every image that held the socket has ended or closed it.
		if (n == 0)
			_exit(0);
		take_expiries(&count);
		if (byte == rearm_request) {
			struct itimerspec later = every;
			later.it_value.tv_nsec = rearm_delay_us * 1000;
			if (timer_settime(timer, 0, &later, nullptr) != 0)
				die("timer_settime");
		}
		if (send(fd, &count, sizeof count, MSG_NOSIGNAL) != sizeof count)
			die("send");
	}
}

struct counter start_counter(int32_t target)
{
	int fds[2];
	struct counter c = {};

	// Not close-on-exec: the new image asks the counter through it.
	if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0)
		die("socketpair");
	// Standard output is written by no one yet, so the child's copy of
	// its buffer is empty; the child never flushes it all the same.
	c.pid = fork();
	if (c.pid < 0)
		die("fork");
	if (c.pid == 0) {
		close(fds[0]);
		count_expiries(target, fds[1]);
	}
	close(fds[1]);
	c.fd = fds[0];
	return c;
}

// The counter ended before it answered: it said why, if it could, and its
// status is the check's.
[[noreturn]] static void counter_ended(const struct counter *c)
{
	int status;
	pid_t r;

	while ((r = waitpid(c->pid, &status, 0)) < 0 && errno == EINTR)
		;
	if (r < 0)
		die("waitpid");
	if (WIFEXITED(status) && WEXITSTATUS(status) != 0)
		exit(WEXITSTATUS(status));
	could_not_run("the counting process %d ended (%s %d) before it answered: %s",
	    static_cast<int>(c->pid), WIFEXITED(status) ? "status" : "signal",
	    WIFEXITED(status) ? WEXITSTATUS(status) : WTERMSIG(status),
	    nothing_was_checked);
}

// Sends request and returns the count it is answered with.
static int64_t ask(const struct counter *c, const char *request)
{
	struct timespec since;
	int64_t count;
	size_t got = 0;

	// Not a SIGPIPE for a counter that has ended: its status says why.
	if (send(c->fd, request, 1, MSG_NOSIGNAL) != 1) {
		if (errno == EPIPE || errno == ECONNRESET)
			counter_ended(c);
		die("send");
	}
	clock_gettime(CLOCK_MONOTONIC, &since);
	for (int polls = 0; got < sizeof count; polls++) {
		struct pollfd answer = { c->fd, POLLIN, 0 };
		int ready = poll(&answer, 1, 10);
		if (ready < 0 && errno != EINTR)
			die("poll");
		if (ready <= 0) {
			if (wait_is_over(polls, since))
				could_not_run("the counting process %d did not answer within "
				    "%ld ms: %s", static_cast<int>(c->pid), elapsed_ms(since),
				    nothing_was_checked);
			continue;
		}
		ssize_t n = read(c->fd, reinterpret_cast<char *>(&count) + got,
		    sizeof count - got);
		if (n < 0 && errno == EINTR)
			continue;
		if (n < 0 && errno != ECONNRESET)
			die("read");
		if (n <= 0)
			counter_ended(c);
		got += static_cast<size_t>(n);
	}
	if (count < 0)
		could_not_run("the counting process %d answered %lld expiries: %s",
		    static_cast<int>(c->pid), static_cast<long long>(count), nothing_was_checked);
	return count;
}

int64_t ask_count(const struct counter *c)
{
	return ask(c, &count_request);
}

void rearm_counter(const struct counter *c)
{
	ask(c, &rearm_request);
}

static long cpu_ms(const struct timespec &t)
{
	return static_cast<long>(t.tv_sec) * 1000L + t.tv_nsec / 1000000L;
}

static long process_cpu_ms()
{
	struct timespec t;

	if (clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t) != 0)
		die("clock_gettime");
	return cpu_ms(t);
}

// Spends about two of the counter's periods of this process's CPU time, or
// less where the machine gives it less in 10 ms: a wait's bound counts
// turns and the time they take, which a starved process, or one whose CPU
// clock stands still, must not stretch.
static void spend_cpu()
{
	struct timespec start, since, now;
	volatile unsigned long turns = 0;

	if (clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &start) != 0)
		die("clock_gettime");
	clock_gettime(CLOCK_MONOTONIC, &since);
	do {
		for (int i = 0; i < 4096; i++)
			turns = turns + 1;
		if (clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now) != 0)
			die("clock_gettime");
	} while ((now.tv_sec - start.tv_sec) * 1000000L +
	    (now.tv_nsec - start.tv_nsec) / 1000L < 2 * counter_period_us &&
	    elapsed_ms(since) < 10);
}

int64_t spend_until_counted(const struct counter *c, int64_t from, long *spent_ms)
{
	struct timespec since;
	long cpu_from = process_cpu_ms();
	int64_t count = from;

	clock_gettime(CLOCK_MONOTONIC, &since);
	for (int polls = 0; count - from < counted_expiries && !wait_is_over(polls, since);
	    polls++) {
		spend_cpu();
		count = ask_count(c);
	}
	*spent_ms = process_cpu_ms() - cpu_from;
	return count;
}

void end_counter(const struct counter *c)
{
	struct timespec since;
	int status;
	pid_t r = 0;

	if (close(c->fd) != 0)
		die("close");
	clock_gettime(CLOCK_MONOTONIC, &since);
	for (int polls = 0; (r = waitpid(c->pid, &status, WNOHANG)) == 0; polls++) {
		if (wait_is_over(polls, since)) {
			kill(c->pid, SIGKILL);
			waitpid(c->pid, &status, 0);
			could_not_run("the counting process %d did not end within %ld ms of "
			    "its socket's close: %s", static_cast<int>(c->pid),
			    elapsed_ms(since), nothing_was_checked);
		}
		give_way(since);
	}
	if (r < 0)
		die("waitpid");
	if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
		could_not_run("the counting process %d ended with %s %d: %s",
		    static_cast<int>(c->pid), WIFEXITED(status) ? "status" : "signal",
		    WIFEXITED(status) ? WEXITSTATUS(status) : WTERMSIG(status),
		    nothing_was_checked);
}
