// A child of one of the launcher's threads. It runs in a copy of a process
// with several threads, so it makes only calls that are safe after such a
// fork: no allocation, no standard I/O, nothing that takes a lock.

#include "exec-children-check/check.h"

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

// How long a child waits to be let go, in milliseconds: far longer than a
// run takes, and bounded, so that no child outlives a run that went wrong
// by more than that even where the process's end of the socket is somehow
// kept open.
static const int release_bound_ms = 10000;
// How long, once let go, the child of the killed thread waits for a death
// signal that has not come yet (a kernel sends it before the exec
// completes; a platform may deliver it later), and how long the exec'ing
// thread's own child waits for one that must not come at all.
static const int killed_signal_bound_ms = 2000;
static const int own_signal_grace_ms = 50;

static volatile sig_atomic_t signals_had;

static void on_death_signal(int)
{
	signals_had = signals_had + 1;
}

int death_signal_of(int kind)
{
	if (kind == killed_signalled_child)
		return killed_death_signal;
	if (kind == own_signalled_child)
		return own_death_signal;
	return 0;
}

const char *child_named(int kind)
{
	static const char *const names[child_count] = {
		"the killed thread's child",
		"the killed thread's child with a death signal",
		"its own child",
		"its own child with a death signal",
	};
	return kind >= 0 && kind < child_count ? names[kind] : "a child";
}

static long ms_since(const struct timespec &start)
{
	struct timespec now;

	clock_gettime(CLOCK_MONOTONIC, &now);
	return (now.tv_sec - start.tv_sec) * 1000L + (now.tv_nsec - start.tv_nsec) / 1000000L;
}

// Sends report; a process that is gone (its end closed) leaves nobody to
// tell, and the child just ends.
static void send_report(int children, struct child_report *report)
{
	report->signals = signals_had;
	if (send(children, report, sizeof *report, MSG_NOSIGNAL) != sizeof *report)
		_exit(1);
}

// A call of the child's that failed: said in its report, which the process
// turns into the report of the call, and the child ends.
[[noreturn]] static void child_failed(int children, struct child_report *report,
    const char *call)
{
	report->error = errno != 0 ? errno : EIO;
	strncpy(report->call, call, sizeof report->call - 1);
	send_report(children, report);
	_exit(1);
}

// Waits until the process shuts its end of the socket for writing (the new
// image's word to go on) or closes it (the process is gone).
static void await_release(int children, struct child_report *report)
{
	struct timespec start;
	char byte;

	clock_gettime(CLOCK_MONOTONIC, &start);
	for (;;) {
		long left = release_bound_ms - ms_since(start);
		if (left <= 0)
			_exit(1);
		struct pollfd input = { children, POLLIN, 0 };
		int r = poll(&input, 1, static_cast<int>(left));
		if (r < 0 && errno == EINTR)
			continue;
		if (r < 0)
			child_failed(children, report, "poll");
		if (r == 0)
			_exit(1);
		ssize_t n = recv(children, &byte, 1, MSG_DONTWAIT);
		if (n == 0)
			return;
		if (n < 0 && (errno == EAGAIN || errno == EINTR))
			continue;
		// Nobody sends the children anything.
		if (n > 0)
			errno = EPROTO;
		child_failed(children, report, "recv");
	}
}

// Naps of a millisecond until bound_ms has passed or, where until_signal,
// the death signal has come.
static void await_signal(int bound_ms, bool until_signal)
{
	struct timespec start;

	clock_gettime(CLOCK_MONOTONIC, &start);
	while (ms_since(start) < bound_ms && !(until_signal && signals_had > 0)) {
		struct timespec tick = { 0, 1000000 };
		nanosleep(&tick, nullptr);
	}
}

void run_child(int kind, int children, int kept)
{
	struct child_report report = {};
	int signal = death_signal_of(kind);

	report.kind = kind;
	// The process's end is the process's alone: its closing, when the
	// process ends, must reach the child as the end of the socket.
	close(kept);
	// The child writes nothing there, and must not keep whoever reads
	// the check's output waiting for them to close.
	close(1);
	close(2);
	report.pid = static_cast<int32_t>(getpid());
	if (signal != 0) {
		struct sigaction action = {};
		sigset_t mask;
		action.sa_handler = on_death_signal;
		action.sa_flags = SA_RESTART;
		sigemptyset(&action.sa_mask);
		if (sigaction(signal, &action, nullptr) != 0)
			child_failed(children, &report, "sigaction");
		sigemptyset(&mask);
		sigaddset(&mask, signal);
		if (sigprocmask(SIG_UNBLOCK, &mask, nullptr) != 0)
			child_failed(children, &report, "sigprocmask");
		if (prctl(PR_SET_PDEATHSIG, static_cast<unsigned long>(signal)) != 0)
			child_failed(children, &report, "prctl");
	}
	int asked = 0;
	if (prctl(PR_GET_PDEATHSIG, &asked) != 0)
		child_failed(children, &report, "prctl");
	report.death_signal = asked;
	report.parent = static_cast<int32_t>(getppid());
	send_report(children, &report);

	await_release(children, &report);
	if (kind == killed_signalled_child)
		await_signal(killed_signal_bound_ms, true);
	else if (kind == own_signalled_child)
		await_signal(own_signal_grace_ms, false);
	report.stage = 1;
	report.parent = static_cast<int32_t>(getppid());
	send_report(children, &report);
	_exit(child_status_base + kind);
}
