/*
 * The floor for exec-blocked-check: its steps with nothing reported. After
 * the checks' shared steps (the ID probes, the report signal blocked), six
 * threads wait (a futex wait, a read and a poll of a socket
 * nobody writes, a nanosleep, a sigsuspend, a busy loop), each bounded to 5
 * seconds by its timeout, the socket's receive timeout, the interval timer's
 * SIGALRM or its own look at the clock; the main thread waits until
 * each one's stat entry in /proc, opened by the IDs its status gives, reads
 * S (the loop R) and names it, sends each a signal 0, hands over the
 * threads, takes the claim and re-executes the running file by descriptor
 * with its ID, so that the exec has to end them all. The new image compares its IDs and ends its main
 * thread with the kernel's thread exit, as the check's does.
 */
#include "floor_steps.h"

#include <linux/futex.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>

enum { count = 6 };

static int stat_fds[count];
static int tids[count], pids[count], proc_tids[count];
static int ready[count];
static int futex_word, socket_fds[2];

static void on_bound(int signal)
{
	(void)signal;
}

static pthread_mutex_t check_in_lock = PTHREAD_MUTEX_INITIALIZER;

static void check_in(int i)
{
	int tid, pid, proc_tid;
	int fd = floor_open_stat_entry(&tid, &pid, &proc_tid);

	floor_add_and_wake(&floor_check_in_word);
	pthread_mutex_lock(&check_in_lock);
	stat_fds[i] = fd;
	tids[i] = tid;
	pids[i] = pid;
	proc_tids[i] = proc_tid;
	__atomic_store_n(&ready[i], 1, __ATOMIC_SEQ_CST);
	floor_check_ins++;
	pthread_mutex_unlock(&check_in_lock);
}

static void *worker(void *arg)
{
	int i = (int)(long)arg;
	struct { long tv_sec; long tv_nsec; } futex_bound = { 5, 0 };
	struct timespec bound = { 5, 0 };
	struct pollfd input = { 0, POLLIN, 0 };
	sigset_t mask;
	char byte;

	switch (i) {
	case 0:
		check_in(i);
		syscall(SYS_futex, &futex_word, FUTEX_WAIT_PRIVATE, 0, &futex_bound, NULL, 0);
		break;
	case 1:
		check_in(i);
		if (read(socket_fds[0], &byte, 1) < 0)
			break;
		break;
	case 2:
		check_in(i);
		nanosleep(&bound, NULL);
		break;
	case 3:
		input.fd = socket_fds[0];
		check_in(i);
		poll(&input, 1, 5000);
		break;
	case 4:
		pthread_sigmask(SIG_BLOCK, NULL, &mask);
		sigdelset(&mask, SIGALRM);
		{
			struct itimerval when = { { 0, 0 }, { 5, 0 } };
			setitimer(ITIMER_REAL, &when, NULL);
		}
		check_in(i);
		sigsuspend(&mask);
		break;
	default: {
		struct timespec start, now;
		unsigned long turns;

		clock_gettime(CLOCK_MONOTONIC, &start);
		check_in(i);
		for (turns = 1;; turns++) {
			if (turns % 65536 == 0) {
				clock_gettime(CLOCK_MONOTONIC, &now);
				if (now.tv_sec - start.tv_sec >= 5)
					break;
			}
			__asm__ volatile("" ::: "memory");
		}
	}
	}
	return NULL;
}

static char state_of(int fd, int i)
{
	char buf[512];
	ssize_t n = pread(fd, buf, sizeof buf - 1, 0);
	char *end;

	if (n <= 0)
		return 0;
	buf[n] = '\0';
	if (atoi(buf) != proc_tids[i])
		floor_fail("a stat entry");
	end = strrchr(buf, ')');
	return end != NULL && end[1] == ' ' ? end[2] : 0;
}

int main(int argc, char *argv[])
{
	static const char states[count] = { 'S', 'S', 'S', 'S', 'S', 'R' };
	char arg[16];
	char *args[] = { argv[0], arg, NULL };
	int exec_fd, main_tid;
	struct sigaction action;
	struct timeval read_bound = { 5, 0 };
	sigset_t alarm_set;
	pthread_t threads[count];
	int seen = 0, i;

	if (argc > 1) {
		floor_verify(argc, argv);
		floor_end_thread();
	}
	main_tid = floor_main_thread();
	snprintf(arg, sizeof arg, "%d", main_tid);
	floor_block_signal();
	sigemptyset(&alarm_set);
	sigaddset(&alarm_set, SIGALRM);
	pthread_sigmask(SIG_BLOCK, &alarm_set, NULL);
	memset(&action, 0, sizeof action);
	action.sa_handler = on_bound;
	sigaction(SIGALRM, &action, NULL);
	if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, socket_fds) != 0 ||
	    setsockopt(socket_fds[0], SOL_SOCKET, SO_RCVTIMEO, &read_bound,
	    sizeof read_bound) != 0) {
		perror("socketpair");
		return 1;
	}
	for (i = 0; i < count; i++)
		if (pthread_create(&threads[i], NULL, worker, (void *)(long)i) != 0) {
			fprintf(stderr, "pthread_create failed\n");
			return 1;
		}
	while (seen != (1 << count) - 1) {
		int all_in = 1, checked_in;

		pthread_mutex_lock(&check_in_lock);
		checked_in = floor_check_ins;
		pthread_mutex_unlock(&check_in_lock);
		for (i = 0; i < count; i++)
			all_in &= __atomic_load_n(&ready[i], __ATOMIC_SEQ_CST);
		for (i = 0; i < count; i++)
			if (!(seen & 1 << i) && __atomic_load_n(&ready[i], __ATOMIC_SEQ_CST) &&
			    (stat_fds[i] < 0 || state_of(stat_fds[i], i) == states[i]))
				seen |= 1 << i;
		if (seen != (1 << count) - 1 && !all_in)
			floor_await_change(&floor_check_in_word, checked_in);
		else if (seen != (1 << count) - 1)
			sched_yield();
	}
	for (i = 0; i < count; i++)
		if (tids[i] > 0 && syscall(SYS_tgkill, pids[i], tids[i], 0) != 0)
			floor_fail("a worker");
	exec_fd = floor_open_self();
	floor_hand_over_threads();
	floor_claim_exec();
	floor_exec_self(exec_fd, argv[0], args);
	return 1;
}
