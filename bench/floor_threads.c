/*
 * The floor with threads: starts two threads that sleep in select before
 * re-executing itself once, so that the exec has to end them, as a check's
 * does. The new image exits 0.
 */
#include <pthread.h>
#include <stdio.h>
#include <sys/select.h>
#include <unistd.h>

static void *sleeper(void *arg)
{
	struct timeval interval = { 5, 0 };

	(void)arg;
	select(0, NULL, NULL, NULL, &interval);
	return NULL;
}

int main(int argc, char *argv[])
{
	char arg[] = "1";
	char *args[] = { argv[0], arg, NULL };
	pthread_t threads[2];
	int i;

	if (argc > 1)
		return 0;
	for (i = 0; i < 2; i++)
		if (pthread_create(&threads[i], NULL, sleeper, NULL) != 0) {
			fprintf(stderr, "pthread_create failed\n");
			return 1;
		}
	execv(argv[0], args);
	perror("execv");
	return 1;
}
