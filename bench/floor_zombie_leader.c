/*
 * The floor for exec-zombie-leader-check: the same steps with nothing
 * checked. The main thread starts worker 0, which sleeps in select, and
 * worker 1, and ends with pthread_exit; worker 1 joins it and re-executes
 * the program once, so that the exec has to end worker 0 and take over the
 * ended main thread's ID. The new image exits 0.
 */
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/select.h>
#include <unistd.h>

static char *self;
static pthread_t main_thread;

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
	if (pthread_join(main_thread, NULL) != 0) {
		fprintf(stderr, "pthread_join failed\n");
		exit(1);
	}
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
	main_thread = pthread_self();
	if (pthread_create(&threads[0], NULL, sleeper, NULL) != 0 ||
	    pthread_create(&threads[1], NULL, exec_self, NULL) != 0) {
		fprintf(stderr, "pthread_create failed\n");
		return 1;
	}
	pthread_exit(NULL);
}
