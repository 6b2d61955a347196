/*
 * The floor for exec-race-check: the same steps with nothing checked. The
 * main thread sleeps in select while two workers meet at a barrier and both
 * re-execute the program at once, so that one exec has to end the main
 * thread and the other racer. The new image exits 0.
 */
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/select.h>
#include <unistd.h>

static char *self;
static pthread_barrier_t start_line;

static void *sleeper(void *arg)
{
	struct timeval interval = { 5, 0 };

	(void)arg;
	select(0, NULL, NULL, NULL, &interval);
	return NULL;
}

static void *exec_self(void *arg)
{
	char one[] = "1", two[] = "2", three[] = "3";
	char *args[] = { self, one, two, three, NULL };

	(void)arg;
	pthread_barrier_wait(&start_line);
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
	if (pthread_barrier_init(&start_line, NULL, 2) != 0 ||
	    pthread_create(&threads[0], NULL, exec_self, NULL) != 0 ||
	    pthread_create(&threads[1], NULL, exec_self, NULL) != 0) {
		fprintf(stderr, "set-up failed\n");
		return 1;
	}
	sleeper(NULL);
	return 1;
}
