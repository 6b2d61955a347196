/*
 * The cheapest program that does what a check must: re-executes itself once
 * with one argument, and the new image exits 0. No threads.
 */
#include <stdio.h>
#include <unistd.h>

int main(int argc, char *argv[])
{
	char arg[] = "1";
	char *args[] = { argv[0], arg, NULL };

	if (argc > 1)
		return 0;
	execv(argv[0], args);
	perror("execv");
	return 1;
}
