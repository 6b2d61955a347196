/*
 * The floor for exec-children-check: its steps with nothing reported. Worker
 * 0 starts two children (the second with a parent-death signal) and sleeps,
 * as the main thread does; worker 1 waits for their ready messages, starts
 * two of its own, waits for theirs, looks at each with waitid, and
 * re-executes the running file by descriptor with the main thread's ID, its
 * own, the socket the process keeps and the children's IDs. Each child
 * closes what the check's closes, asks for its death signal and reads it
 * back, reports ready, waits to be let go, waits for its signal (worker 0's)
 * or 50 ms (worker 1's), reports again and ends. The new image compares its
 * IDs, lets the children go, takes their reports, reaps each and ends its
 * main thread with the kernel's thread exit, as the check's does.
 */
#include "floor_steps.h"

#include <errno.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>

/* As the check's report: nine words and a call's name. */
struct floor_report {
	int kind, stage, pid, parent, death_signal, signals, error;
	char call[20];
};

static char *exec_args[6];
static const char *exec_argv0;
static int main_tid;
static int exec_fd = -1;
static struct floor_sleeper sleepers[2];
static int sockets[2];
static pid_t children[4];
static int started;
static volatile sig_atomic_t signals_had;

static void on_signal(int signal)
{
	(void)signal;
	signals_had = signals_had + 1;
}

static void floor_child(int kind)
{
	struct floor_report report = { kind, 0, 0, 0, 0, 0, 0, "" };
	int signal = kind == 1 ? SIGUSR1 : kind == 3 ? SIGUSR2 : 0;
	struct timespec start;
	struct pollfd input = { 0, POLLIN, 0 };
	char byte;

	close(sockets[0]);
	close(1);
	close(2);
	report.pid = getpid();
	if (signal != 0) {
		struct sigaction action;
		sigset_t mask;
		memset(&action, 0, sizeof action);
		action.sa_handler = on_signal;
		action.sa_flags = SA_RESTART;
		sigemptyset(&action.sa_mask);
		sigemptyset(&mask);
		sigaddset(&mask, signal);
		if (sigaction(signal, &action, NULL) != 0 ||
		    sigprocmask(SIG_UNBLOCK, &mask, NULL) != 0 ||
		    prctl(PR_SET_PDEATHSIG, (unsigned long)signal) != 0)
			_exit(1);
	}
	if (prctl(PR_GET_PDEATHSIG, &report.death_signal) != 0)
		_exit(1);
	report.parent = getppid();
	if (send(sockets[1], &report, sizeof report, MSG_NOSIGNAL) != sizeof report)
		_exit(1);
	clock_gettime(CLOCK_MONOTONIC, &start);
	input.fd = sockets[1];
	for (;;) {
		if (poll(&input, 1, 10000) <= 0 && errno != EINTR)
			_exit(1);
		if (recv(sockets[1], &byte, 1, MSG_DONTWAIT) == 0)
			break;
	}
	clock_gettime(CLOCK_MONOTONIC, &start);
	while ((kind == 1 && signals_had == 0 && floor_elapsed_ms(&start) < 2000) ||
	    (kind == 3 && floor_elapsed_ms(&start) < 50)) {
		struct timespec tick = { 0, 1000000 };
		nanosleep(&tick, NULL);
	}
	report.stage = 1;
	report.signals = signals_had;
	report.parent = getppid();
	if (send(sockets[1], &report, sizeof report, MSG_NOSIGNAL) != sizeof report)
		_exit(1);
	_exit(20 + kind);
}

static void start_child(int kind)
{
	pid_t pid = fork();

	if (pid < 0)
		floor_fail("fork");
	if (pid == 0)
		floor_child(kind);
	children[kind] = pid;
	__atomic_add_fetch(&started, 1, __ATOMIC_RELEASE);
}

static void *worker0_main(void *arg)
{
	start_child(0);
	start_child(1);
	return floor_sleeper_main(arg);
}

static void await_ready(int count, struct floor_report ready[])
{
	while (count > 0) {
		struct pollfd input = { sockets[0], POLLIN, 0 };
		struct floor_report report;
		if (poll(&input, 1, 2000) <= 0 ||
		    recv(sockets[0], &report, sizeof report, 0) != sizeof report ||
		    report.kind < 0 || report.kind > 3)
			floor_fail("a ready report");
		ready[report.kind] = report;
		count--;
	}
}

static void *exec_from_worker(void *arg)
{
	struct floor_sleeper *const asleep[2] = { &sleepers[0], &sleepers[1] };
	struct floor_report ready[4];
	char list[64];
	int kind;

	(void)arg;
	floor_hand_over_ids(exec_args, main_tid);
	await_ready(2, ready);
	start_child(2);
	start_child(3);
	await_ready(2, ready);
	while (__atomic_load_n(&started, __ATOMIC_ACQUIRE) < 4)
		sched_yield();
	for (kind = 0; kind < 4; kind++)
		if (ready[kind].pid != children[kind] || ready[kind].parent != main_tid ||
		    ready[kind].death_signal != (kind == 1 ? SIGUSR1 : kind == 3 ? SIGUSR2 : 0))
			floor_fail("a child");
	if (asprintf(&exec_args[3], "%d", sockets[0]) < 0)
		floor_fail("asprintf");
	snprintf(list, sizeof list, "%d,%d,%d,%d", children[0], children[1], children[2],
	    children[3]);
	exec_args[4] = strdup(list);
	if (exec_args[4] == NULL)
		floor_fail("strdup");
	for (kind = 0; kind < 4; kind++) {
		siginfo_t info;
		memset(&info, 0, sizeof info);
		if (waitid(P_PID, (id_t)children[kind], &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
		    info.si_pid != 0)
			floor_fail("waitid");
	}
	floor_exec_from_worker(exec_args, asleep, 2, &exec_fd, exec_argv0);
	return NULL;
}

static void verify_children(int main_id, char *argv[])
{
	int sock = (int)strtol(argv[3], NULL, 10);
	struct floor_report reports[4];
	pid_t pids[4];
	char *p = argv[4];
	int kind, status;

	for (kind = 0; kind < 4; kind++) {
		pids[kind] = (pid_t)strtol(p, &p, 10);
		if (*p == ',')
			p++;
	}
	if (shutdown(sock, SHUT_WR) != 0)
		floor_fail("shutdown");
	for (kind = 0; kind < 4; kind++) {
		struct pollfd input = { sock, POLLIN, 0 };
		struct floor_report report;
		if (poll(&input, 1, 2000) <= 0 ||
		    recv(sock, &report, sizeof report, 0) != sizeof report ||
		    report.kind < 0 || report.kind > 3 || report.pid != pids[report.kind])
			floor_fail("a report");
		reports[report.kind] = report;
	}
	for (kind = 0; kind < 4; kind++) {
		if (reports[kind].parent != main_id || (kind == 1 && reports[kind].signals == 0) ||
		    (kind == 3 && reports[kind].signals != 0))
			floor_fail("a child");
		if (waitpid(pids[kind], &status, 0) != pids[kind] || !WIFEXITED(status) ||
		    WEXITSTATUS(status) != 20 + kind)
			floor_fail("waitpid");
	}
}

int main(int argc, char *argv[])
{
	pthread_t worker1;
	const struct floor_start starts[2] = {
		{ worker0_main, &sleepers[1], &sleepers[1].thread },
		{ exec_from_worker, NULL, &worker1 },
	};

	if (argc > 1) {
		verify_children(floor_verify(argc, argv), argv);
		floor_end_thread();
	}
	main_tid = floor_main_thread();
	exec_args[0] = argv[0];
	exec_argv0 = argv[0];
	sleepers[0].thread = pthread_self();
	floor_block_signal();
	if (socketpair(AF_UNIX, SOCK_SEQPACKET, 0, sockets) != 0 ||
	    fcntl(sockets[1], F_SETFD, FD_CLOEXEC) != 0)
		floor_fail("socketpair");
	floor_start_workers(starts, 2);
	exec_fd = floor_open_self();
	floor_sleeper_main(&sleepers[0]);
	return 1;
}
