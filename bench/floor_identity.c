/*
 * The floor for exec-identity-check: its steps with nothing reported, in
 * its two rounds. The main thread of the first spends 15 ms of CPU time,
 * starts the workers, raises its nice value, sets ADDR_NO_RANDOMIZE and
 * no_new_privs, installs the one-call filter on itself, reads each back and
 * sleeps; worker 0 sleeps; worker 1 raises its own nice value, clears
 * ADDR_NO_RANDOMIZE, waits until both are seen asleep, reads its
 * attributes, the main thread's nice value, both start times from /proc
 * and the process's CPU time, and re-executes the running file by
 * descriptor with them. The new image reads the same and compares, then
 * makes the second round the same way, where the exec'ing thread sets
 * what the main thread set; its new image compares and ends its main
 * thread with the kernel's thread exit, as the check's does.
 */
#include "floor_steps.h"

#include <errno.h>
#include <stddef.h>
#include <stdint.h>
#include <sys/personality.h>
#include <sys/prctl.h>
#include <sys/resource.h>

struct instruction {
	uint16_t code;
	uint8_t jt, jf;
	uint32_t k;
};
struct program {
	unsigned short len;
	const struct instruction *filter;
};
static const struct instruction filter[] = {
	{ 0x20, 0, 0, 0 },
	{ 0x15, 0, 1, SYS_ioprio_get },
	{ 0x06, 0, 0, 0x00050000u | ENOTRECOVERABLE },
	{ 0x06, 0, 0, 0x7fff0000u },
};

static char *exec_args[12];
static const char *exec_argv0;
static int main_tid, round_now;
static long nice_start;
static int exec_fd = -1;
static struct floor_sleeper sleepers[2];

static long long cpu_ns(clockid_t clock)
{
	struct timespec now;

	if (clock_gettime(clock, &now) != 0)
		floor_fail("clock_gettime");
	return now.tv_sec * 1000000000LL + now.tv_nsec;
}

static long long start_time(int tid)
{
	char path[64], text[1024];
	const char *at;
	int field, fd;
	ssize_t length;

	if (tid == 0)
		snprintf(path, sizeof path, "%d/stat", main_tid);
	else
		snprintf(path, sizeof path, "%d/task/%d/stat", main_tid, tid);
	fd = openat(floor_proc_dir(), path, O_RDONLY | O_CLOEXEC);
	if (fd < 0 || (length = read(fd, text, sizeof text - 1)) < 0)
		floor_fail("the stat entry");
	close(fd);
	text[length] = '\0';
	at = strrchr(text, ')');
	for (field = 2; at != NULL && field < 22; field++)
		at = strchr(at + 1, ' ');
	if (at == NULL)
		floor_fail("the start time");
	return strtoll(at + 1, NULL, 10);
}

static void set_own(long nice, int privs)
{
	struct program program = { 4, filter };
	int persona = personality(0xffffffff);

	if (setpriority(PRIO_PROCESS, (id_t)floor_tid(), (int)nice) != 0 || persona == -1 ||
	    personality(privs ? persona | ADDR_NO_RANDOMIZE : persona & ~ADDR_NO_RANDOMIZE) == -1)
		floor_fail("setpriority");
	if (privs && (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
	    syscall(SYS_seccomp, 1, 0, &program) != 0))
		floor_fail("seccomp");
}

/* The thread's own attributes as the check reads them, as its arguments. */
static void read_own(char *args[])
{
	int persona = personality(0xffffffff), filtered;

	errno = 0;
	filtered = syscall(SYS_ioprio_get, 1, 0) == -1 && errno == ENOTRECOVERABLE;
	errno = 0;
	int nice = getpriority(PRIO_PROCESS, (id_t)floor_tid());
	if ((nice == -1 && errno != 0) || persona == -1 ||
	    asprintf(&args[0], "%d", nice) < 0 ||
	    asprintf(&args[1], "%d", (persona & ADDR_NO_RANDOMIZE) != 0) < 0 ||
	    asprintf(&args[2], "%d", prctl(PR_GET_NO_NEW_PRIVS, 0, 0, 0, 0)) < 0 ||
	    asprintf(&args[3], "%d", prctl(PR_GET_SECCOMP, 0, 0, 0, 0)) < 0 ||
	    asprintf(&args[4], "%d", filtered) < 0)
		floor_fail("the attributes");
}

static void *exec_from_worker(void *arg)
{
	struct floor_sleeper *const asleep[2] = { &sleepers[0], &sleepers[1] };
	int tid = floor_hand_over_ids(exec_args, main_tid);

	(void)arg;
	set_own(nice_start + (round_now == 1 ? 5 : 6), round_now == 2);
	floor_await(asleep, 2);
	read_own(&exec_args[6]);
	errno = 0;
	if (getpriority(PRIO_PROCESS, (id_t)main_tid) == -1 && errno != 0)
		floor_fail("getpriority");
	long long process = start_time(0);
	if (start_time(tid) <= process)
		floor_fail("the start times");
	if (asprintf(&exec_args[3], "%d", round_now) < 0 ||
	    asprintf(&exec_args[4], "%lld", process) < 0)
		floor_fail("asprintf");
	floor_hand_over_threads();
	if (asprintf(&exec_args[5], "%lld", cpu_ns(CLOCK_PROCESS_CPUTIME_ID)) < 0)
		floor_fail("asprintf");
	floor_claim_exec();
	floor_exec_self(exec_fd, exec_argv0, exec_args);
	return NULL;
}

static void run_round(int round)
{
	pthread_t worker1;
	const struct floor_start starts[2] = {
		{ floor_sleeper_main, &sleepers[1], &sleepers[1].thread },
		{ exec_from_worker, NULL, &worker1 },
	};
	char *own[5];

	round_now = round;
	sleepers[0].thread = pthread_self();
	if (prctl(PR_GET_NO_NEW_PRIVS, 0, 0, 0, 0) < 0)
		floor_fail("prctl");
	if (round == 1)
		while (cpu_ns(CLOCK_THREAD_CPUTIME_ID) < 15 * 1000 * 1000)
			;
	floor_start_workers(starts, 2);
	set_own(nice_start + (round == 1 ? 3 : 5), round == 1);
	read_own(own);
	exec_fd = floor_open_self();
	floor_sleeper_main(&sleepers[0]);
}

/* The new image's reading: its attributes, start time and CPU time
 * against those handed over. */
static void verify_identity(char *argv[])
{
	char *own[5];
	int i;

	read_own(own);
	for (i = 0; i < 5; i++)
		if (strcmp(own[i], argv[6 + i]) != 0)
			floor_fail("an attribute");
	if (start_time(0) != strtoll(argv[4], NULL, 10) ||
	    cpu_ns(CLOCK_PROCESS_CPUTIME_ID) < strtoll(argv[5], NULL, 10))
		floor_fail("the process's times");
}

int main(int argc, char *argv[])
{
	if (argc > 1) {
		if (argc != 11)
			floor_fail("the arguments");
		main_tid = (int)strtol(argv[1], NULL, 10);
		verify_identity(argv);
		/* The IDs alone: the rest is read above. */
		floor_verify(3, argv);
		if (strcmp(argv[3], "1") != 0)
			floor_end_thread();
		exec_args[0] = argv[0];
		exec_argv0 = argv[0];
		nice_start = strtol(argv[6], NULL, 10) - 5;
		run_round(2);
		return 1;
	}
	main_tid = floor_main_thread();
	exec_args[0] = argv[0];
	exec_argv0 = argv[0];
	errno = 0;
	nice_start = getpriority(PRIO_PROCESS, 0);
	if (nice_start == -1 && errno != 0)
		floor_fail("getpriority");
	floor_block_signal();
	run_round(1);
	return 1;
}
