/*
 * The floor for the runner: the same checks, started one after another and
 * waited for, with nothing read or reported. Exits 0 if every one did.
 *
 *   suite_loop PROGRAM...
 */
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char *argv[])
{
	int i, status, failed = 0;

	for (i = 1; i < argc; i++) {
		pid_t pid = fork();

		if (pid < 0) {
			perror("fork");
			return 1;
		}
		if (pid == 0) {
			char *args[] = { argv[i], NULL };

			execv(argv[i], args);
			_exit(127);
		}
		if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
		    WEXITSTATUS(status) != 0)
			failed = 1;
	}
	return failed;
}
