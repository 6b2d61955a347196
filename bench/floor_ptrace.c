/*
 * The floor for exec-ptrace-check: its steps with nothing reported. The
 * tracer makes a pipe for the go-ahead, one for the child's standard error
 * and one for the new image's report of the exec'ing thread, arms its
 * watchdog, forks, seizes the child with the exec and clone events and
 * lets it go; the child names the report's descriptor in its environment
 * and takes exec-nonleader-check's steps (the main thread and worker 0
 * proven asleep, worker 1's exec by descriptor, the new image's report,
 * its probes and its end of the thread). The tracer reads each event's message,
 * resumes every stop, reaps every thread with __WALL until none is left,
 * reads the child's standard error to its end, polling against the
 * watchdog's time, and reads the report.
 */
#include "floor_steps.h"

#include <errno.h>
#include <poll.h>
#include <sys/ptrace.h>
#include <sys/wait.h>

static char *exec_args[4];
static const char *exec_argv0;
static int main_tid;
static int exec_fd = -1;
static struct floor_sleeper sleepers[2];

static void on_alarm(int signal)
{
	(void)signal;
}

static void *exec_from_worker(void *arg)
{
	struct floor_sleeper *const asleep[2] = { &sleepers[0], &sleepers[1] };

	(void)arg;
	floor_hand_over_ids(exec_args, main_tid);
	floor_exec_from_worker(exec_args, asleep, 2, &exec_fd, exec_argv0);
	return NULL;
}

static void tracee(char *argv0, int go, int err, int report)
{
	char fd_text[16];

	pthread_t worker1;
	const struct floor_start starts[2] = {
		{ floor_sleeper_main, &sleepers[1], &sleepers[1].thread },
		{ exec_from_worker, NULL, &worker1 },
	};
	char byte;

	snprintf(fd_text, sizeof fd_text, "%d", report);
	if (dup2(err, STDERR_FILENO) == -1 || read(go, &byte, 1) != 1 ||
	    fcntl(report, F_SETFD, 0) == -1 ||
	    setenv("EXEC_PTRACE_CHECK_FORMER_FD", fd_text, 1) != 0)
		_exit(1);
	main_tid = floor_main_thread();
	exec_args[0] = argv0;
	exec_argv0 = argv0;
	sleepers[0].thread = pthread_self();
	floor_block_signal();
	floor_start_workers(starts, 2);
	exec_fd = floor_open_self();
	floor_sleeper_main(&sleepers[0]);
	_exit(1);
}

int main(int argc, char *argv[])
{
	struct sigaction sa = { .sa_handler = on_alarm };
	int go[2], err[2], report[2], status;
	struct pollfd p;
	char text[4096];
	pid_t child, tid;

	if (argc > 1) {
		const char *fd_text = getenv("EXEC_PTRACE_CHECK_FORMER_FD");
		if (fd_text != NULL) {
			int fd = atoi(fd_text);
			unsetenv("EXEC_PTRACE_CHECK_FORMER_FD");
			dprintf(fd, "%s\n", argv[2]);
			close(fd);
		}
		floor_verify(argc, argv);
		floor_end_thread();
	}
	if (pipe2(go, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0 ||
	    pipe2(report, O_CLOEXEC | O_NONBLOCK) != 0)
		floor_fail("pipe2");
	sigemptyset(&sa.sa_mask);
	if (sigaction(SIGALRM, &sa, NULL) != 0)
		floor_fail("sigaction");
	alarm(10);
	if ((child = fork()) == -1)
		floor_fail("fork");
	if (child == 0)
		tracee(argv[0], go[0], err[1], report[1]);
	close(go[0]);
	close(err[1]);
	close(report[1]);
	if (ptrace(PTRACE_SEIZE, child, NULL, (void *)(long)(PTRACE_O_TRACEEXEC |
	    PTRACE_O_TRACECLONE | PTRACE_O_EXITKILL)) != 0)
		floor_fail("ptrace");
	if (write(go[1], "", 1) != 1)
		floor_fail("write");
	while ((tid = waitpid(-1, &status, __WALL)) > 0 || errno == EINTR) {
		if (tid <= 0 || !WIFSTOPPED(status))
			continue;
		int event = status >> 16;
		int sig = event != 0 ? 0 : WSTOPSIG(status);
		if (event == PTRACE_EVENT_CLONE || event == PTRACE_EVENT_EXEC) {
			unsigned long msg;
			ptrace(PTRACE_GETEVENTMSG, tid, NULL, &msg);
		}
		ptrace(PTRACE_CONT, tid, NULL, (void *)(long)sig);
	}
	p.fd = err[0];
	p.events = POLLIN;
	while (poll(&p, 1, 10000) > 0 && read(err[0], text, sizeof text) > 0)
		;
	alarm(0);
	if (read(report[0], text, sizeof text) <= 0)
		floor_fail("read");
	return 0;
}
