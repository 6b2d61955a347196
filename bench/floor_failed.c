/*
 * The floor for exec-failed-check: the same steps with nothing checked.
 * The main thread makes two memfds of text (one without execute
 * permission) and a pair of pipes for itself and for worker 0, starts
 * worker 0 and worker 1, and answers requests on its pipe, as worker 0
 * does. Worker 1 asks both for their thread IDs, execs a missing file and
 * each memfd, asking both again after each, then tells both to sleep in
 * select and re-executes the program once. The new image exits 0.
 */
#define _GNU_SOURCE
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/select.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

extern char **environ;

static char *self;
static int requests[2][2], answers[2][2];
static int files[2];
static char *failing[] = { NULL, "failed-exec", NULL };

static void answer(int who)
{
	struct pollfd p = { requests[who][0], POLLIN, 0 };
	char asked;
	int tid;

	while (poll(&p, 1, 3000) == 1 && read(requests[who][0], &asked, 1) == 1 &&
	    asked == 'i') {
		tid = (int)syscall(SYS_gettid);
		if (write(answers[who][1], &tid, sizeof tid) != sizeof tid)
			break;
	}
	struct timeval interval = { 5, 0 };
	select(0, NULL, NULL, NULL, &interval);
}

static void *worker0(void *arg)
{
	(void)arg;
	answer(1);
	return NULL;
}

static void ask_all(void)
{
	char ask = 'i';
	int tid;

	for (int who = 0; who < 2; who++) {
		struct pollfd p = { answers[who][0], POLLIN, 0 };
		if (write(requests[who][1], &ask, 1) != 1 || poll(&p, 1, 1000) != 1 ||
		    read(answers[who][0], &tid, sizeof tid) != sizeof tid)
			exit(1);
	}
}

static void *worker1(void *arg)
{
	char one[] = "1", two[] = "2", sleep_now = 's';
	char *args[] = { self, one, two, NULL };

	(void)arg;
	ask_all();
	syscall(SYS_execve, "/nonexistent/exec-failed-check", failing, environ);
	ask_all();
	for (int i = 0; i < 2; i++) {
		syscall(SYS_execveat, files[i], "", failing, environ, AT_EMPTY_PATH);
		ask_all();
	}
	for (int who = 0; who < 2; who++)
		if (write(requests[who][1], &sleep_now, 1) != 1)
			exit(1);
	execv(self, args);
	perror("execv");
	exit(1);
}

int main(int argc, char *argv[])
{
	static const char junk[] = "no loader accepts this\n";
	pthread_t threads[2];

	if (argc > 1)
		return 0;
	self = argv[0];
	failing[0] = argv[0];
	for (int i = 0; i < 2; i++) {
		files[i] = memfd_create("floor", MFD_CLOEXEC | (i == 1 ? 0x0010U : 0));
		if (files[i] < 0 || write(files[i], junk, sizeof junk - 1) < 0 ||
		    fchmod(files[i], i == 0 ? 0600 : 0700) != 0 ||
		    pipe2(requests[i], O_CLOEXEC) != 0 || pipe2(answers[i], O_CLOEXEC) != 0) {
			perror("set-up");
			return 1;
		}
	}
	if (pthread_create(&threads[0], NULL, worker0, NULL) != 0 ||
	    pthread_create(&threads[1], NULL, worker1, NULL) != 0) {
		fprintf(stderr, "pthread_create failed\n");
		return 1;
	}
	answer(0);
	return 1;
}
