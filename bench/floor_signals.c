/*
 * The floor for exec-signals-check: its steps with nothing reported. The
 * main thread catches SIGTERM, ignores SIGPIPE, blocks SIGURG, sends it to
 * the process and sees it pending, starts the workers and sleeps; worker 0
 * waits for the start, blocks the first real-time signal, sends it to
 * itself, sees both pending and sleeps; worker 1 waits until both are seen
 * asleep, blocks SIGWINCH, sends it to itself, takes an alternate stack,
 * reads its mask and what is pending and re-executes the running file by
 * descriptor with the IDs, the mask (in hexadecimal, as the check writes
 * it) and the signal. The new image reads what the verifier reads, parses
 * the mask and compares it with its own, compares its IDs and ends its
 * main thread with the kernel's thread exit, as the check's does.
 */
#include "floor_steps.h"

#include <errno.h>

static char *exec_args[6];
static const char *exec_argv0;
static int main_tid;
static int exec_fd = -1;
static int worker0_signal;
static struct floor_sleeper sleepers[2];
static char alternate_stack[64 * 1024];
static pthread_mutex_t start_lock = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t started_cond = PTHREAD_COND_INITIALIZER;
static int started;

static void on_sigterm(int signal)
{
	(void)signal;
}

static void block(int signal)
{
	sigset_t set;

	sigemptyset(&set);
	sigaddset(&set, signal);
	if (pthread_sigmask(SIG_BLOCK, &set, NULL) != 0)
		floor_fail("pthread_sigmask");
}

static void expect_pending(int a, int b)
{
	sigset_t pending;

	if (sigpending(&pending) != 0 || sigismember(&pending, a) != 1 ||
	    sigismember(&pending, b) != 1)
		floor_fail("sigpending");
}

static void *hold_signal_and_sleep(void *arg)
{
	(void)arg;
	pthread_mutex_lock(&start_lock);
	while (!started)
		pthread_cond_wait(&started_cond, &start_lock);
	pthread_mutex_unlock(&start_lock);
	block(worker0_signal);
	if (syscall(SYS_tgkill, main_tid, floor_tid(), worker0_signal) != 0)
		floor_fail("tgkill");
	expect_pending(worker0_signal, SIGURG);
	return floor_sleeper_main(&sleepers[1]);
}

/* Signals 1 to 64 as bits, signal N being bit N - 1. */
static unsigned long long mask_bits(const sigset_t *mask)
{
	unsigned long long bits = 0;
	int signal;

	for (signal = 1; signal <= 64; signal++)
		if (sigismember(mask, signal) == 1)
			bits |= 1ULL << (signal - 1);
	return bits;
}

static void *exec_from_worker(void *arg)
{
	struct floor_sleeper *const asleep[2] = { &sleepers[0], &sleepers[1] };
	stack_t stack = { .ss_sp = alternate_stack, .ss_size = sizeof alternate_stack };
	int tid = floor_tid();
	sigset_t mask;

	(void)arg;
	if (tid <= 0)
		floor_fail("gettid");
	if (asprintf(&exec_args[1], "%d", main_tid) < 0 ||
	    asprintf(&exec_args[2], "%d", tid) < 0)
		floor_fail("asprintf");
	floor_await(asleep, 2);
	block(SIGWINCH);
	if (syscall(SYS_tgkill, main_tid, tid, SIGWINCH) != 0)
		floor_fail("tgkill");
	if (sigaltstack(&stack, NULL) != 0)
		floor_fail("sigaltstack");
	if (pthread_sigmask(SIG_BLOCK, NULL, &mask) != 0)
		floor_fail("pthread_sigmask");
	expect_pending(SIGURG, SIGWINCH);
	if (asprintf(&exec_args[3], "0x%llx", mask_bits(&mask)) < 0 ||
	    asprintf(&exec_args[4], "%d", worker0_signal) < 0)
		floor_fail("asprintf");
	floor_hand_over_threads();
	floor_claim_exec();
	floor_exec_self(exec_fd, exec_argv0, exec_args);
	return NULL;
}

/* The verifier's reading: the signal state, the mask handed over (in
 * hexadecimal) against its own, and the other thread's signal. */
static void verify_signals(char *argv[])
{
	sigset_t mask, pending;
	struct sigaction term, pipe;
	stack_t stack;
	char *end;
	unsigned long long expected;

	if (pthread_sigmask(SIG_BLOCK, NULL, &mask) != 0 || sigpending(&pending) != 0 ||
	    sigaction(SIGTERM, NULL, &term) != 0 || sigaction(SIGPIPE, NULL, &pipe) != 0 ||
	    sigaltstack(NULL, &stack) != 0)
		floor_fail("the signal state");
	errno = 0;
	expected = strtoull(argv[3], &end, 16);
	if (errno != 0 || end == argv[3] || *end != '\0' || expected != mask_bits(&mask))
		floor_fail("the mask");
	if (strtol(argv[4], NULL, 10) <= 0)
		floor_fail("the other signal");
}

int main(int argc, char *argv[])
{
	pthread_t worker1;
	const struct floor_start starts[2] = {
		{ hold_signal_and_sleep, NULL, &sleepers[1].thread },
		{ exec_from_worker, NULL, &worker1 },
	};
	struct sigaction action = { .sa_handler = on_sigterm };

	if (argc > 1) {
		if (argc != 5)
			floor_fail("the arguments");
		verify_signals(argv);
		/* The IDs alone: the mask and the signal are read above. */
		floor_verify(3, argv);
		floor_end_thread();
	}
	main_tid = floor_main_thread();
	exec_args[0] = argv[0];
	exec_argv0 = argv[0];
	sleepers[0].thread = pthread_self();
	worker0_signal = SIGRTMIN;
	floor_block_signal();
	sigemptyset(&action.sa_mask);
	if (sigaction(SIGTERM, &action, NULL) != 0 || signal(SIGPIPE, SIG_IGN) == SIG_ERR)
		floor_fail("sigaction");
	block(SIGURG);
	if (kill(main_tid, SIGURG) != 0)
		floor_fail("kill");
	expect_pending(SIGURG, SIGURG);
	floor_start_workers(starts, 2);
	pthread_mutex_lock(&start_lock);
	started = 1;
	pthread_cond_signal(&started_cond);
	pthread_mutex_unlock(&start_lock);
	exec_fd = floor_open_self();
	floor_sleeper_main(&sleepers[0]);
	return 1;
}
