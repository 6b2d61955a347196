/*
 * The floor for exec-ptrace-check: the same steps with nothing checked. A
 * child is forked and seized with the exec and clone events; it waits for
 * the seize, then its main thread and worker 0 sleep in select while
 * worker 1 re-executes the program once, and the new image exits 0. The
 * tracer resumes every stop and reaps every thread with __WALL until none
 * is left.
 */
#define _GNU_SOURCE
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/ptrace.h>
#include <sys/select.h>
#include <sys/wait.h>
#include <unistd.h>

static char *self;

static void *sleeper(void *arg)
{
	struct timeval interval = { 5, 0 };

	(void)arg;
	select(0, NULL, NULL, NULL, &interval);
	return NULL;
}

static void *exec_self(void *arg)
{
	char one[] = "1", two[] = "2";
	char *args[] = { self, one, two, NULL };

	(void)arg;
	execv(self, args);
	perror("execv");
	exit(1);
}

static void tracee(int go)
{
	pthread_t threads[2];
	char byte;

	if (read(go, &byte, 1) != 1)
		_exit(1);
	if (pthread_create(&threads[0], NULL, sleeper, NULL) != 0 ||
	    pthread_create(&threads[1], NULL, exec_self, NULL) != 0) {
		fprintf(stderr, "pthread_create failed\n");
		_exit(1);
	}
	sleeper(NULL);
	_exit(1);
}

int main(int argc, char *argv[])
{
	int go[2], status;
	pid_t child, tid;

	if (argc > 1)
		return 0;
	self = argv[0];
	if (pipe(go) != 0 || (child = fork()) == -1) {
		perror("pipe or fork");
		return 1;
	}
	if (child == 0) {
		close(go[1]);
		tracee(go[0]);
	}
	close(go[0]);
	if (ptrace(PTRACE_SEIZE, child, NULL, (void *)(long)(PTRACE_O_TRACEEXEC |
	    PTRACE_O_TRACECLONE | PTRACE_O_EXITKILL)) != 0) {
		perror("ptrace");
		return 1;
	}
	if (write(go[1], "", 1) != 1)
		return 1;
	while ((tid = waitpid(-1, &status, __WALL)) > 0) {
		if (!WIFSTOPPED(status))
			continue;
		int sig = status >> 16 != 0 ? 0 : WSTOPSIG(status);
		if (status >> 16 == PTRACE_EVENT_CLONE || status >> 16 == PTRACE_EVENT_EXEC) {
			unsigned long msg;
			ptrace(PTRACE_GETEVENTMSG, tid, NULL, &msg);
		}
		ptrace(PTRACE_CONT, tid, NULL, (void *)(long)sig);
	}
	return 0;
}
