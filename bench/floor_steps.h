/*
 * The steps every check takes, in plain C and with nothing reported, for
 * the floors that measure a check against the same work: /proc opened once
 * as a directory and held to be a procfs, each ID probe held against the
 * thread's status there, sleepers that read their IDs from it, open their
 * own stat entry by them and check in under a lock before they sleep, the
 * wait until each is seen asleep in its task state (naming it) and then
 * alive to a signal 0 (woken by each check-in until all have checked in),
 * the claim word, the
 * signal blocked for the new image, the running file opened by descriptor
 * (after the look for a tracer in /proc/self/status) and the exec through
 * it with the threads /proc/self/task lists handed over, and in the new
 * image the look for those threads, for a pending signal and the ID probes.
 * A floor that skipped one of them would charge its cost to the check.
 * Only what a floor needs is here: where a step fails, the floor ends with
 * status 1 and one line, as a benchmark must not time a failure.
 */
#ifndef BENCH_FLOOR_STEPS_H
#define BENCH_FLOOR_STEPS_H

#define _GNU_SOURCE
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <dirent.h>
#include <errno.h>
#include <linux/futex.h>
#include <sys/auxv.h>
#include <sys/select.h>
#include <sys/syscall.h>
#include <sys/vfs.h>
#include <time.h>
#include <unistd.h>

extern char **environ;

struct floor_sleeper {
	pthread_t thread;
	int stat_fd;
	int tid, pid, proc_tid;
	int ready;
};

static int floor_claim;
static pthread_mutex_t floor_lock = PTHREAD_MUTEX_INITIALIZER;
/* The sleepers' check-ins, counted under the lock, and the word that the
 * kernel adds to as each begins and wakes the waiting thread on, as the
 * checks' are. */
static int floor_check_ins, floor_check_in_word;

/* The checks' await_change and add_and_wake: a private futex wait of at
 * most a millisecond for *word to change, and the wake. */
static inline void floor_await_change(int *word, int seen)
{
	struct { long tv_sec; long tv_nsec; } tick = { 0, 1000000 };

	if (syscall(SYS_futex, word, FUTEX_WAIT_PRIVATE, seen, &tick, NULL, 0) != 0 &&
	    errno == EAGAIN)
		sched_yield();
}

static inline void floor_add_and_wake(int *word)
{
	syscall(SYS_futex, word, FUTEX_WAKE_OP_PRIVATE, 0, (void *)1L, word,
	    FUTEX_OP(FUTEX_OP_ADD, 1, FUTEX_OP_CMP_GE, 0));
}

/* The checks' end_this_thread: stdio flushed, then the kernel's thread
 * exit, with no unwinding. */
static inline void floor_end_thread(void)
{
	fflush(stdout);
	for (;;)
		syscall(SYS_exit, 0);
}

static inline void floor_fail(const char *what)
{
	fprintf(stderr, "floor: %s failed\n", what);
	exit(1);
}

static int floor_proc = -2;
static pthread_once_t floor_proc_once = PTHREAD_ONCE_INIT;

static void floor_open_proc(void)
{
	struct statfs fs;
	int fd = open("/proc", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);

	if (fd >= 0 && (fstatfs(fd, &fs) != 0 || fs.f_type != 0x9fa0))
		floor_fail("the look at /proc");
	floor_proc = fd;
}

/* /proc as the checks open it: once, as a directory, held to be a procfs. */
static inline int floor_proc_dir(void)
{
	pthread_once(&floor_proc_once, floor_open_proc);
	return floor_proc;
}

/* The first and the last number of a status line. */
static inline int floor_field(const char *status, const char *field, int *first, int *last)
{
	const char *p = strstr(status, field);
	char *end;
	int count = 0;

	if (p == NULL)
		return 0;
	for (p += strlen(field);; p = end) {
		long n;

		while (*p == '\t' || *p == ' ')
			p++;
		n = strtol(p, &end, 10);
		if (end == p || n <= 0)
			break;
		if (count++ == 0)
			*first = (int)n;
		*last = (int)n;
	}
	return count;
}

/* The calling thread's IDs as the checks read them from its status in
 * /proc, found by the /proc/thread-self link: in its own namespace and in
 * /proc's. */
static inline int floor_kernel_ids(int *tid, int *pid, int *proc_tid, int *proc_pid)
{
	char status[8192], link[64], path[64];
	size_t have = 0;
	ssize_t n;
	int fd, dir = floor_proc_dir();

	if (dir < 0)
		return 0;
	/* By the link's numbers, as the checks read it. */
	if ((n = readlinkat(dir, "thread-self", link, sizeof link - 1)) <= 0)
		floor_fail("the thread-self link");
	link[n] = '\0';
	snprintf(path, sizeof path, "%d/task/%d/status", atoi(link),
	    atoi(strstr(link, "/task/") + 6));
	if ((fd = openat(dir, path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC)) < 0)
		floor_fail("the status read");
	while (have < sizeof status - 1 &&
	    (n = pread(fd, status + have, sizeof status - 1 - have, (off_t)have)) > 0) {
		const char *line;

		have += (size_t)n;
		status[have] = '\0';
		/* Read on only while the NSpid line is not yet whole. */
		if ((line = strstr(status, "\nNSpid:")) != NULL && strchr(line + 1, '\n') != NULL)
			break;
	}
	close(fd);
	status[have] = '\0';
	if (floor_field(status, "\nNSpid:", proc_tid, tid) == 0 ||
	    floor_field(status, "\nNStgid:", proc_pid, pid) == 0)
		floor_fail("the status read");
	return 1;
}

/* A probe's answer held against the kernel's view, as the checks hold it. */
static inline void floor_confirm(int tid, int pid)
{
	int ktid, kpid, ptid, ppid;

	if (floor_kernel_ids(&ktid, &kpid, &ptid, &ppid) &&
	    ((tid != 0 && tid != ktid) || (pid != 0 && pid != kpid)))
		floor_fail("the ID probes");
}

static inline int floor_tid(void)
{
	int tid = (int)syscall(SYS_gettid);

	floor_confirm(tid, 0);
	return tid;
}

static inline int floor_pid(void)
{
	int pid = (int)syscall(SYS_getpid);

	floor_confirm(0, pid);
	return pid;
}

static inline void floor_nap(time_t seconds)
{
	struct timeval interval = { seconds, 0 };

	select(0, NULL, NULL, NULL, &interval);
}

/* A sleeper as the checks' sleeper_main: its own stat file, its check-in
 * under the lock, five seconds in select. */
/* The calling thread's stat entry, opened as the checks' sleepers open
 * theirs, and its IDs; -1 (and IDs of 0) without /proc. */
static inline int floor_open_stat_entry(int *tid, int *pid, int *proc_tid)
{
	int fd = -1, proc_pid = 0;
	char path[64];

	*tid = *pid = *proc_tid = 0;
	if (floor_kernel_ids(tid, pid, proc_tid, &proc_pid)) {
		snprintf(path, sizeof path, "%d/task/%d/stat", proc_pid, *proc_tid);
		if ((fd = openat(floor_proc_dir(), path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC)) < 0)
			floor_fail("the stat entry");
	}
	return fd;
}

static inline void *floor_sleeper_main(void *arg)
{
	struct floor_sleeper *self = arg;
	int tid, pid, proc_tid;
	int fd = floor_open_stat_entry(&tid, &pid, &proc_tid);

	floor_add_and_wake(&floor_check_in_word);
	pthread_mutex_lock(&floor_lock);
	self->stat_fd = fd;
	self->tid = tid;
	self->pid = pid;
	self->proc_tid = proc_tid;
	self->ready = 1;
	floor_check_ins++;
	pthread_mutex_unlock(&floor_lock);
	floor_nap(5);
	floor_fail("the exec");
	return NULL;
}

static inline char floor_task_state(int fd, int *named)
{
	char buf[512];
	ssize_t n = pread(fd, buf, sizeof buf - 1, 0);
	const char *end;

	if (n <= 0)
		return 0;
	buf[n] = '\0';
	if (named != NULL)
		*named = atoi(buf);
	end = strrchr(buf, ')');
	return end != NULL && end[1] == ' ' ? end[2] : 0;
}

static inline char floor_task_state_of(int proc_tid)
{
	char path[64];
	int fd;
	char state;

	snprintf(path, sizeof path, "/proc/self/task/%d/stat", proc_tid);
	if ((fd = open(path, O_RDONLY | O_CLOEXEC)) < 0)
		return 0;
	state = floor_task_state(fd, NULL);
	close(fd);
	return state;
}

static inline long floor_elapsed_ms(const struct timespec *since)
{
	struct timespec now;

	clock_gettime(CLOCK_MONOTONIC, &now);
	return (now.tv_sec - since->tv_sec) * 1000L +
	    (now.tv_nsec - since->tv_nsec) / 1000000L;
}

/* Gives way while a waited-for thread is a few microseconds from where it
 * must be, and then backs off, as the checks' waits do. */
static inline void floor_give_way(const struct timespec *start)
{
	struct timespec tick = { 0, 1000000 };

	if (floor_elapsed_ms(start) < 5)
		sched_yield();
	else
		nanosleep(&tick, NULL);
}

/* The second proof, as the checks make it just before the exec. */
static inline void floor_confirm_alive(struct floor_sleeper *const sleepers[], int count)
{
	for (int i = 0; i < count; i++) {
		if (pthread_tryjoin_np(sleepers[i]->thread, NULL) == 0)
			floor_fail("a sleeper");
		if (sleepers[i]->tid > 0 &&
		    syscall(SYS_tgkill, sleepers[i]->pid, sleepers[i]->tid, 0) != 0)
			floor_fail("a sleeper");
	}
}

/* The checks' await_sleepers: each alive (not joinable), checked in, and
 * then read asleep ('S') in /proc; without /proc, a second look after
 * 20 ms. */
static inline void floor_await(struct floor_sleeper *const sleepers[], int count)
{
	unsigned seen = 0, unseen = 0, all = (1u << count) - 1;
	struct timespec start;
	int i;

	clock_gettime(CLOCK_MONOTONIC, &start);
	for (int polls = 0;; polls++) {
		int ready = 0, checked_in;

		pthread_mutex_lock(&floor_lock);
		checked_in = floor_check_ins;
		pthread_mutex_unlock(&floor_lock);
		for (i = 0; i < count; i++) {
			if (pthread_tryjoin_np(sleepers[i]->thread, NULL) == 0)
				floor_fail("a sleeper");
			pthread_mutex_lock(&floor_lock);
			ready += sleepers[i]->ready;
			pthread_mutex_unlock(&floor_lock);
		}
		for (i = 0; ready == count && i < count; i++) {
			int fd;
			char state;

			if (seen & 1u << i)
				continue;
			pthread_mutex_lock(&floor_lock);
			fd = sleepers[i]->stat_fd;
			pthread_mutex_unlock(&floor_lock);
			if (fd < 0) {
				seen |= 1u << i;
				unseen |= 1u << i;
				continue;
			}
			int named = 0;
			state = floor_task_state(fd, &named);
			if (state != 0 && named != sleepers[i]->proc_tid)
				floor_fail("a sleeper's stat entry");
			if (state == 'S')
				seen |= 1u << i;
			else if (state == 0 || state == 'Z' || state == 'X')
				floor_fail("a sleeper");
		}
		if (seen == all && unseen == 0) {
			floor_confirm_alive(sleepers, count);
			return;
		}
		if (seen == all) {
			struct timespec settle = { 0, 20000000 };

			nanosleep(&settle, NULL);
			return;
		}
		if (polls >= 200 && floor_elapsed_ms(&start) >= 2000)
			floor_fail("the wait for the sleepers");
		if (ready < count)
			floor_await_change(&floor_check_in_word, checked_in);
		else
			floor_give_way(&start);
	}
}

/* The hand-over of the threads that /proc/self/task lists, as the checks'
 * launchers make it just before the exec: the /proc/thread-self link read,
 * the directory read, the list put in the environment. */
static inline void floor_hand_over_threads(void)
{
	char link[64], text[512];
	struct dirent *e;
	size_t used;
	ssize_t n = readlink("/proc/thread-self", link, sizeof link - 1);
	DIR *d = NULL;

	unsetenv("EXEC_CHECKS_OLD_THREADS");
	if (n <= 0 || (d = opendir("/proc/self/task")) == NULL)
		floor_fail("the list of threads");
	link[n] = '\0';
	used = snprintf(text, sizeof text, "%ld:", strtol(link, NULL, 10));
	while ((e = readdir(d)) != NULL && used < sizeof text)
		if (e->d_name[0] != '.')
			used += snprintf(text + used, sizeof text - used, "%s,", e->d_name);
	closedir(d);
	text[used - 1] = '\0';
	if (setenv("EXEC_CHECKS_OLD_THREADS", text, 1) != 0)
		floor_fail("setenv");
}

/* The new image's look for them: the list taken out of the environment, the
 * link read, and one read of the directory, which must hold none of them but
 * the caller. */
static inline void floor_look_for_old_threads(void)
{
	char link[64], text[512];
	const char *value = getenv("EXEC_CHECKS_OLD_THREADS");
	struct dirent *e;
	ssize_t n;
	DIR *d = NULL;

	if (value == NULL)
		floor_fail("the list of threads");
	snprintf(text, sizeof text, "%s", value);
	unsetenv("EXEC_CHECKS_OLD_THREADS");
	n = readlink("/proc/thread-self", link, sizeof link - 1);
	if (n <= 0 || (d = opendir("/proc/self/task")) == NULL)
		floor_fail("the look for threads");
	link[n] = '\0';
	const char *self = strrchr(link, '/') + 1;
	while ((e = readdir(d)) != NULL) {
		size_t length = strlen(e->d_name);
		const char *at = strchr(text, ':') + 1;
		if (e->d_name[0] == '.' || strcmp(e->d_name, self) == 0)
			continue;
		for (; at != NULL && *at != '\0'; at = strchr(at, ','), at = at ? at + 1 : NULL)
			if (strncmp(at, e->d_name, length) == 0 &&
			    (at[length] == ',' || at[length] == '\0'))
				floor_fail("a thread of the old image");
	}
	closedir(d);
}

static inline void floor_claim_exec(void)
{
	int from = 0;

	if (!__atomic_compare_exchange_n(&floor_claim, &from, 1, 0,
	    __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST))
		floor_fail("the claim");
}

static inline void floor_block_signal(void)
{
	sigset_t set;

	sigemptyset(&set);
	sigaddset(&set, SIGVTALRM);
	if (pthread_sigmask(SIG_BLOCK, &set, NULL) != 0)
		floor_fail("pthread_sigmask");
}

/* The running file as the checks open it: /proc/self/status read for a
 * tracer first (none here, so no second file), then /proc/self/exe. */
static inline int floor_open_self(void)
{
	char buf[2048];
	int fd = open("/proc/self/status", O_RDONLY | O_CLOEXEC);
	ssize_t n;

	if (fd >= 0) {
		n = read(fd, buf, sizeof buf - 1);
		close(fd);
		if (n > 0) {
			buf[n] = '\0';
			if (strstr(buf, "\nTracerPid:") == NULL)
				floor_fail("the look for a tracer");
		}
	}
	return open("/proc/self/exe", O_PATH | O_CLOEXEC);
}

static inline void floor_exec_self(int fd, const char *argv0, char *const args[])
{
	const char *path = (const char *)getauxval(AT_EXECFN);

	if (path == NULL || *path == '\0')
		path = argv0;
	if (fd >= 0)
		execveat(fd, "", args, environ, AT_EMPTY_PATH);
	execv(path, args);
	floor_fail("the exec");
}

struct floor_start {
	void *(*routine)(void *);
	void *arg;
	pthread_t *thread;
};

/* The checks' start_workers, without its "Creating thread" lines. */
/*
 * For the worker that makes a floor's exec, as the checks' exec_from_worker
 * does: its ID, checked, and the main thread's and its own handed over in
 * args; then, once the count sleepers are seen asleep, the claim and the
 * exec of *fd, which the main thread may open on its way to its sleep.
 */
static inline int floor_hand_over_ids(char *args[], int main_tid)
{
	int tid = floor_tid();

	if (tid <= 0)
		floor_fail("gettid");
	if (asprintf(&args[1], "%d", main_tid) < 0 ||
	    asprintf(&args[2], "%d", tid) < 0)
		floor_fail("asprintf");
	return tid;
}

static inline void floor_exec_from_worker(char *const args[],
    struct floor_sleeper *const asleep[], int count, const int *fd, const char *argv0)
{
	floor_await(asleep, count);
	floor_hand_over_threads();
	floor_claim_exec();
	floor_exec_self(*fd, argv0, args);
}

static inline void floor_start_workers(const struct floor_start starts[], int count)
{
	pthread_attr_t attr;
	int i;

	if (pthread_attr_init(&attr) != 0 ||
	    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_JOINABLE) != 0)
		floor_fail("pthread_attr_init");
	for (i = 0; i < count; i++)
		if (pthread_create(starts[i].thread, &attr, starts[i].routine,
		    starts[i].arg) != 0)
			floor_fail("pthread_create");
	pthread_attr_destroy(&attr);
}

/* The main thread's ID, as the checks probe it: its thread ID and the
 * process ID, held against /proc in one read, and which must be one
 * number. */
static inline int floor_main_thread(void)
{
	int tid = (int)syscall(SYS_gettid), pid = (int)syscall(SYS_getpid);

	floor_confirm(tid, pid);
	if (tid <= 0 || tid != pid)
		floor_fail("the main thread's ID");
	return tid;
}

/* The new image's first steps: the look for threads of the old image, each
 * argument parsed, the pending report
 * signal looked for, and the IDs asked of the kernel, held against /proc
 * (one read, as exec-tid-check's verifier makes) and the thread's ID
 * compared with the first argument. Returns the thread ID. */
static inline int floor_verify(int argc, char *argv[])
{
	sigset_t pending;
	long expected = strtol(argv[1], NULL, 10);
	int i, tid, pid;

	floor_look_for_old_threads();
	for (i = 2; i < argc; i++)
		if (strtol(argv[i], NULL, 10) <= 0)
			floor_fail("an argument");
	if (sigpending(&pending) != 0 || sigismember(&pending, SIGVTALRM) == 1)
		floor_fail("sigpending");
	tid = (int)syscall(SYS_gettid);
	pid = (int)syscall(SYS_getpid);
	floor_confirm(tid, pid);
	if (tid <= 0 || tid != expected || pid != expected)
		floor_fail("the ID probes");
	return tid;
}

#endif
