/*
 * The floor for exec-signals-check: the same steps with nothing checked
 * and nothing reported. The main thread catches SIGTERM, ignores SIGPIPE,
 * blocks SIGUSR1 and sends it to the process; worker 0 blocks the first
 * real-time signal, sends it to itself and sleeps in select; worker 1
 * blocks SIGUSR2, sends it to itself, takes an alternate stack, reads its
 * mask and what is pending, and re-executes the program once while the
 * main thread sleeps too. The new image reads what the verifier reads and
 * exits 0.
 */
#define _GNU_SOURCE
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/select.h>
#include <sys/syscall.h>
#include <unistd.h>

static char *self;
static char alternate_stack[64 * 1024];

static void on_sigterm(int signal)
{
	(void)signal;
}

static void block(int signal)
{
	sigset_t set;

	sigemptyset(&set);
	sigaddset(&set, signal);
	pthread_sigmask(SIG_BLOCK, &set, NULL);
}

static void nap(void)
{
	struct timeval interval = { 5, 0 };

	select(0, NULL, NULL, NULL, &interval);
}

static void *sleeper(void *arg)
{
	sigset_t pending;

	(void)arg;
	block(SIGRTMIN);
	tgkill(getpid(), (pid_t)syscall(SYS_gettid), SIGRTMIN);
	sigpending(&pending);
	nap();
	return NULL;
}

static void *exec_self(void *arg)
{
	char one[] = "1", two[] = "2", mask[] = "0x2000a00", rt[] = "34";
	char *args[] = { self, one, two, mask, rt, NULL };
	stack_t stack = { .ss_sp = alternate_stack, .ss_size = sizeof alternate_stack };
	sigset_t old, pending;

	(void)arg;
	block(SIGUSR2);
	tgkill(getpid(), (pid_t)syscall(SYS_gettid), SIGUSR2);
	sigaltstack(&stack, NULL);
	pthread_sigmask(SIG_BLOCK, NULL, &old);
	sigpending(&pending);
	execv(self, args);
	perror("execv");
	exit(1);
}

int main(int argc, char *argv[])
{
	pthread_t threads[2];
	struct sigaction action = { .sa_handler = on_sigterm };

	if (argc > 1) {
		sigset_t mask, pending;
		struct sigaction term, pipe;
		stack_t stack;

		pthread_sigmask(SIG_BLOCK, NULL, &mask);
		sigpending(&pending);
		sigaction(SIGTERM, NULL, &term);
		sigaction(SIGPIPE, NULL, &pipe);
		sigaltstack(NULL, &stack);
		return 0;
	}
	self = argv[0];
	sigaction(SIGTERM, &action, NULL);
	signal(SIGPIPE, SIG_IGN);
	block(SIGUSR1);
	kill(getpid(), SIGUSR1);
	if (pthread_create(&threads[0], NULL, sleeper, NULL) != 0 ||
	    pthread_create(&threads[1], NULL, exec_self, NULL) != 0) {
		fprintf(stderr, "pthread_create failed\n");
		return 1;
	}
	nap();
	return 1;
}
