// The launcher, and each round of the check: a main thread and a sleeping
// worker, and a worker started late that sets (or leaves) its own
// attributes, proves where everything stands and re-executes the program.
//
// The exec'ing thread starts only once the main thread has spent burn_ns of
// CPU time, so that its own start time is later than the process's, which
// it shows before the exec: the new image must have the process's, as the
// exec copies it to the thread that goes on, and not the one that thread
// had. The CPU time the main thread spent is the process's, and stays so
// when the exec ends the main thread.

#include "exec-identity-check/check.h"

#include <errno.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>

#include "common/claim.h"
#include "common/current_tid.h"
#include "common/old_threads.h"
#include "common/report.h"
#include "common/running_program.h"
#include "common/sleeper.h"
#include "common/workers.h"

// Set by the main thread before the workers start and read by worker 1,
// the exec'ing thread, in static storage that the exec does not tear down.
static char **exec_args;
static const char *exec_argv0;
static int32_t main_tid;
static enum identity_round this_round;
static long nice_start;
// What the round starts with marked not checked, and what the main thread's
// own set-up found the platform refuses: read by worker 1 once the main
// thread is asleep, which its check-in orders.
static struct thread_attributes refused_at_start, refused_by_main;
// The running file, opened by the main thread while worker 1 starts.
static int exec_fd = -1;
// The main thread and worker 0: asleep while worker 1 execs.
static struct sleeper sleepers[2];

// The set-up of a thread's attributes did not come out as the round
// needs: the situation under test never came about.
[[noreturn]] static void not_as_set(const char *thread, const char *what, long found,
    long wanted)
{
	could_not_run("the %s's %s is %ld after it was set to %ld: %s", thread, what,
	    found, wanted, nothing_was_checked);
}

// Holds the calling thread's attributes, as read, to what it set.
static void confirm_attributes(const char *thread, const struct thread_attributes *got,
    long nice, int set_privs)
{
	if (got->nice != not_checked && got->nice != nice)
		not_as_set(thread, "nice value", got->nice, nice);
	if (got->no_randomize != not_checked && got->no_randomize != set_privs)
		not_as_set(thread, "ADDR_NO_RANDOMIZE", got->no_randomize, set_privs);
	if (got->no_new_privs != not_checked && got->no_new_privs != set_privs)
		not_as_set(thread, "no_new_privs", got->no_new_privs, set_privs);
	if (got->filtered != not_checked && got->filtered != set_privs)
		not_as_set(thread, "seccomp filter", got->filtered, set_privs);
}

// Marks in *into what from marks not checked.
static void merge_refusals(struct thread_attributes *into, const struct thread_attributes *from)
{
	long *const to[] = { &into->nice, &into->no_randomize, &into->no_new_privs,
		&into->seccomp_mode, &into->filtered };
	const long values[] = { from->nice, from->no_randomize, from->no_new_privs,
		from->seccomp_mode, from->filtered };
	for (size_t i = 0; i < sizeof values / sizeof values[0]; i++)
		if (values[i] == not_checked)
			*to[i] = not_checked;
}

static void hand_over_value(int at, long value)
{
	if (value == not_checked ? asprintf(&exec_args[at], "-") < 0 :
	    asprintf(&exec_args[at], "%ld", value) < 0)
		die("asprintf");
}

// Worker 1: sets its own attributes in the round that wants them set in
// it alone, proves every part in place and execs.
[[noreturn]] static void *exec_thread(void *)
{
	struct sleeper *const asleep[2] = { &sleepers[0], &sleepers[1] };
	const int set_privs = this_round == round_exec_sets;
	const long nice = nice_start + exec_thread_nice[this_round];
	int32_t tid = probe_tid();
	struct thread_attributes refused = refused_at_start, own;

	hand_over_id(exec_args, 1, main_tid);
	hand_over_id(exec_args, 2, tid);
	set_attributes(nice, set_privs, &refused);
	await_sleepers(asleep, 2);
	merge_refusals(&refused, &refused_by_main);
	read_attributes(&own, &refused);
	confirm_attributes("exec'ing thread", &own, nice, set_privs);
	// The main thread's nice value, read here as well: the two differ.
	errno = 0;
	int main_nice = getpriority(PRIO_PROCESS, static_cast<id_t>(main_tid));
	if (main_nice == -1 && errno != 0)
		die("getpriority");
	if (own.nice != not_checked && main_nice == own.nice)
		not_as_set("main thread", "nice value", main_nice,
		    nice_start + (set_privs ? exec_thread_nice[round_main_sets] : main_thread_nice));

	long long process_start = start_time_of(start_of_process);
	long long own_start = start_time_of(start_of_caller);
	if (process_start >= 0 && own_start <= process_start)
		could_not_run("thread %d started at clock tick %lld, not after the "
		    "process's %lld: %s", tid, own_start, process_start, nothing_was_checked);

	hand_over_id(exec_args, 3, this_round);
	hand_over_value(4, process_start >= 0 ? process_start : not_checked);
	hand_over_value(6, own.nice);
	hand_over_value(7, own.no_randomize);
	hand_over_value(8, own.no_new_privs);
	hand_over_value(9, own.seccomp_mode);
	hand_over_value(10, own.filtered);
	hand_over_threads();
	// Last, what the process has spent: the new image must find no less.
	long long spent = process_cpu_time();
	if (spent < burn_ns)
		could_not_run("the process's CPU time is %lld ns after its main thread "
		    "spent %lld: %s", spent, burn_ns, nothing_was_checked);
	if (asprintf(&exec_args[5], "%lld", spent) < 0)
		die("asprintf");
	claim_exec(main_tid);
	exec_running_program(exec_fd, exec_argv0, exec_args);
}

void run_identity_round(enum identity_round round, char *args[], const char *argv0,
    int32_t main, long nice, const struct thread_attributes *refused_before)
{
	pthread_t worker1;
	const struct worker_start starts[2] = {
		{ sleeper_main, &sleepers[1], &sleepers[1].thread },
		{ exec_thread, nullptr, &worker1 },
	};

	exec_args = args;
	exec_argv0 = argv0;
	main_tid = main;
	this_round = round;
	nice_start = nice;
	sleepers[0].thread = pthread_self();
	refused_at_start = *refused_before;
	// no_new_privs set before the check began is set in every thread:
	// neither direction can be shown.
	if (no_new_privs_now() == 1)
		refused_at_start.no_new_privs = not_checked;

	if (round == round_main_sets) {
		burn_cpu();
		start_workers(starts, 2);
	} else {
		// The progress lines are the launcher's, said once.
		for (const struct worker_start &w : starts) {
			int error = pthread_create(w.thread, nullptr, w.routine, w.arg);
			if (error != 0)
				die_with("pthread_create", error);
		}
	}

	// In the first round the main thread alone sets its attributes, after
	// the workers have started, so that neither inherits them; in the
	// second it clears what it has of them, and the exec'ing thread sets
	// them.
	const int set_privs = round == round_main_sets;
	const long own_nice = nice + (set_privs ? main_thread_nice : exec_thread_nice[round_main_sets]);
	struct thread_attributes refused = refused_at_start, own;
	set_attributes(own_nice, set_privs, &refused);
	read_attributes(&own, &refused);
	confirm_attributes("main thread", &own, own_nice, set_privs);
	refused_by_main = refused;

	exec_fd = open_running_program();
	sleeper_main(&sleepers[0]);
}

void run_identity_launcher(char *argv[])
{
	// Room for the ten arguments and the null that ends them.
	static char *args[12];

	// The main thread's ID is the process ID, the one the new image must
	// have; it is read before any other thread exists.
	int32_t main = probe_main_thread();
	long nice = starting_nice();
	args[0] = argv[0];
	block_report_signal();
	const struct thread_attributes none = {};
	run_identity_round(round_main_sets, args, argv[0], main, nice, &none);
}
