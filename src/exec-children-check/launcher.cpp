// The launcher: worker 0 starts two children and sleeps, with the main
// thread; worker 1 starts two of its own, proves all four alive, waiting and
// its parent's, and replaces the image, handing the new image the IDs and
// the socket the children report on.

#include "exec-children-check/check.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "common/claim.h"
#include "common/clock.h"
#include "common/current_tid.h"
#include "common/report.h"
#include "common/running_program.h"
#include "common/sleeper.h"
#include "common/worker_exec.h"
#include "common/workers.h"

// The vector lives in static storage so that nothing it points to is on a
// stack that the exec is about to tear down.
static char *exec_args[4 + child_count + 1];
static const char *exec_argv0;
static int32_t main_tid;
// The running file, opened by the main thread while the workers start, and
// read by worker 1 only once the main thread is asleep.
static int exec_fd = -1;
// The main thread and worker 0: asleep while worker 1 execs.
static struct sleeper sleepers[2];
// The socket pair: [0] the process keeps across the exec, [1] the
// children's, closed on exec.
static int sockets[2];
// Each child's process ID, set by the thread that started it, which counts
// it in started, both under started_lock: a lock rather than atomics, so
// that a race detector (helgrind, drd) sees the hand-over too.
static pid_t children[child_count];
static int started;
static pthread_mutex_t started_lock = PTHREAD_MUTEX_INITIALIZER;

// How many children have been started and their IDs stored.
static int children_started()
{
	int error = pthread_mutex_lock(&started_lock);

	if (error != 0) {
		errno = error;
		die_at_once("pthread_mutex_lock");
	}
	int count = started;
	pthread_mutex_unlock(&started_lock);
	return count;
}

// Starts the child of that kind from the calling thread.
static void start_child(int kind)
{
	pid_t pid = fork();

	if (pid < 0)
		die_at_once("fork");
	if (pid == 0)
		run_child(kind, sockets[1], sockets[0]);
	int error = pthread_mutex_lock(&started_lock);
	if (error != 0) {
		errno = error;
		die_at_once("pthread_mutex_lock");
	}
	children[kind] = pid;
	started++;
	pthread_mutex_unlock(&started_lock);
}

// Worker 0: the thread the exec kills, with its children.
[[noreturn]] static void *worker0_main(void *)
{
	start_child(killed_child);
	start_child(killed_signalled_child);
	sleeper_main(&sleepers[1]);
}

// A report of the situation that never came about, by worker 1 before the
// exec.
[[noreturn]] static void never_came_about(const char *format, int kind, int value)
{
	char what[256];

	snprintf(what, sizeof what, format, child_named(kind), children[kind], value);
	claim_report();
	could_not_run("%s before the exec: %s", what, nothing_was_checked);
}

// Takes the ready reports of count more children into ready, by kind.
static void await_ready(int count, struct child_report ready[], bool seen[])
{
	struct timespec start;
	int polls = 0;

	clock_gettime(CLOCK_MONOTONIC, &start);
	for (int had = 0; had < count; had++) {
		struct child_report report;
		if (await_report(sockets[0], 0, seen, start, &polls, &report) <= 0) {
			claim_report();
			could_not_run("a child started before the exec did not report "
			    "ready: %s", nothing_was_checked);
		}
		seen[report.kind] = true;
		ready[report.kind] = report;
	}
}

// Holds each child's ready report against what its parent knows of it: its
// ID, this process as its parent, the death signal it asked for.
static void check_ready(const struct child_report ready[])
{
	struct timespec start;
	int polls = 0;

	// Each ID is stored by the thread that started the child, just
	// after its fork returns.
	clock_gettime(CLOCK_MONOTONIC, &start);
	while (children_started() < child_count) {
		if (wait_is_over(++polls, start)) {
			claim_report();
			could_not_run("a child's ID was not stored after its fork: %s",
			    nothing_was_checked);
		}
		give_way(start);
	}
	for (int kind = 0; kind < child_count; kind++) {
		const struct child_report &r = ready[kind];
		if (r.pid != children[kind])
			never_came_about("%s %d reports the process ID %d", kind, r.pid);
		if (r.parent != main_tid)
			never_came_about("%s %d has parent %d, not this process", kind, r.parent);
		if (r.death_signal != death_signal_of(kind))
			never_came_about("%s %d has death signal %d", kind, r.death_signal);
	}
}

// Proves each child alive, neither ended nor a zombie, just before the
// exec: waitid of it that leaves it waitable and does not wait.
static void prove_children_alive()
{
	for (int kind = 0; kind < child_count; kind++) {
		siginfo_t info;
		memset(&info, 0, sizeof info);
		if (waitid(P_PID, static_cast<id_t>(children[kind]), &info,
		    WEXITED | WNOHANG | WNOWAIT) != 0)
			die_at_once("waitid");
		if (info.si_pid != 0)
			never_came_about("%s %d had ended (code %d)", kind, info.si_code);
	}
}

// Worker 1: the thread whose exec the children must outlive.
[[noreturn]] static void *worker1_main(void *)
{
	struct sleeper *const asleep[2] = { &sleepers[0], &sleepers[1] };
	int32_t tid = probe_tid();
	struct child_report ready[child_count] = {};
	bool seen[child_count] = {};

	// Worker 0's children first, so that the four always start in the
	// same order; then its own.
	await_ready(2, ready, seen);
	start_child(own_child);
	start_child(own_signalled_child);
	await_ready(2, ready, seen);
	check_ready(ready);
	hand_over_id(exec_args, 3, sockets[0]);
	for (int kind = 0; kind < child_count; kind++)
		hand_over_id(exec_args, 4 + kind, children[kind]);
	prove_children_alive();
	exec_from_worker(exec_args, main_tid, tid, asleep, 2, &exec_fd, exec_argv0);
}

void run_children_launcher(char *argv[])
{
	pthread_t worker1;
	const struct worker_start starts[2] = {
		{ worker0_main, nullptr, &sleepers[1].thread },
		{ worker1_main, nullptr, &worker1 },
	};

	// The main thread's ID is the process ID, the children's parent and
	// the one the new image must have; read before any other thread
	// exists.
	main_tid = probe_main_thread();
	exec_args[0] = argv[0];
	exec_argv0 = argv[0];
	sleepers[0].thread = pthread_self();
	block_report_signal();
	// The process's end survives the exec, the children's does not: the
	// new image must be left no way to write to itself.
	if (socketpair(AF_UNIX, SOCK_SEQPACKET, 0, sockets) != 0)
		die("socketpair");
	if (fcntl(sockets[1], F_SETFD, FD_CLOEXEC) != 0)
		die("fcntl");

	start_workers(starts, 2);

	// The main thread must be alive and asleep when worker 1 execs, as
	// worker 0 is; its check-in orders exec_fd before worker 1's read of
	// it.
	exec_fd = open_running_program();
	sleeper_main(&sleepers[0]);
}
