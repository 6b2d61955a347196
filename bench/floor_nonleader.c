/*
 * The floor for exec-nonleader-check: the same steps with nothing checked.
 * The main thread and worker 0 sleep in select while worker 1 re-executes
 * the program once, so that the exec has to end them both, the main thread
 * among them. The new image exits 0.
 */
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/select.h>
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

int main(int argc, char *argv[])
{
	pthread_t threads[2];

	if (argc > 1)
		return 0;
	self = argv[0];
	if (pthread_create(&threads[0], NULL, sleeper, NULL) != 0 ||
	    pthread_create(&threads[1], NULL, exec_self, NULL) != 0) {
		fprintf(stderr, "pthread_create failed\n");
		return 1;
	}
	sleeper(NULL);
	return 1;
}
