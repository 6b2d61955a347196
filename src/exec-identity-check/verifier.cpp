// The verifier: the half of each round that runs in the re-executed image.
//
// An exec from a thread that is not the main thread keeps what is the
// process's: its start time, which the exec copies from the main thread to
// the thread that goes on, and its CPU time, the ended threads' included;
// and it leaves none of the other threads. What is a thread's own goes
// with the thread that execs, and not with the main thread: its nice value,
// its personality, its no_new_privs bit and its seccomp filters. The
// process keeps its ID, now the exec'ing thread's.

#include "exec-identity-check/check.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "common/claim.h"
#include "common/current_tid.h"
#include "common/parse_tid.h"
#include "common/report.h"

// The FAIL line's items, each "; "-separated from the one before.
static char differences[1024];

// argv[at], a whole decimal number from low to high, or "-" where
// may_skip (not_checked); or the report that there is nothing to check.
static long long number_argument(char *const argv[], int at, long long low,
    long long high, bool may_skip)
{
	const char *text = argv[at];
	char *end;
	errno = 0;
	long long value = strtoll(text, &end, 10);

	if (may_skip && strcmp(text, "-") == 0)
		return not_checked;
	if (errno == 0 && end != text && *end == '\0' && value >= low && value <= high &&
	    (text[0] == '-' || (text[0] >= '0' && text[0] <= '9')))
		return value;
	int length;
	const char *name = argument_name(running_check, at, &length);
	could_not_run("%.*s \"%s\" is not a number from %lld to %lld%s: %s", length, name,
	    text, low, high, may_skip ? " or -" : "", nothing_to_check);
}

static const char *set_or_clear(long bit)
{
	return bit ? "set" : "clear";
}

// Each attribute of the new image against the exec'ing thread's.
static void compare_attributes(const struct thread_attributes *got,
    const struct thread_attributes *want)
{
	if (got->nice != want->nice)
		append_item(differences, sizeof differences, "nice value %ld (expected "
		    "%ld, the exec'ing thread's)", got->nice, want->nice);
	if (got->no_randomize != want->no_randomize)
		append_item(differences, sizeof differences, "ADDR_NO_RANDOMIZE %s "
		    "(expected %s, as in the exec'ing thread)",
		    set_or_clear(got->no_randomize), set_or_clear(want->no_randomize));
	if (got->no_new_privs != want->no_new_privs)
		append_item(differences, sizeof differences, "no_new_privs %ld (expected "
		    "%ld, the exec'ing thread's)", got->no_new_privs, want->no_new_privs);
	if (got->seccomp_mode != want->seccomp_mode)
		append_item(differences, sizeof differences, "seccomp mode %ld (expected "
		    "%ld, the exec'ing thread's)", got->seccomp_mode, want->seccomp_mode);
	if (got->filtered != want->filtered)
		append_item(differences, sizeof differences, "the check's seccomp filter "
		    "%s (expected %s, as in the exec'ing thread)",
		    got->filtered ? "in place" : "absent", want->filtered ? "in place" : "absent");
}

// The parts that the platform left unchecked, for the OK line; the
// process ends as one the check does not apply to where it left none.
static void list_unchecked(char *out, size_t size, long long start, long long cpu,
    const struct thread_attributes *want)
{
	char parts[256] = "";

	if (start == not_checked)
		append_item(parts, sizeof parts, "the start time and the old threads (no /proc)");
	if (cpu == not_checked)
		append_item(parts, sizeof parts, "the CPU time (no process CPU clock)");
	if (want->nice == not_checked)
		append_item(parts, sizeof parts, "the nice value (setpriority refused)");
	if (want->no_randomize == not_checked)
		append_item(parts, sizeof parts, "the personality (personality refused)");
	if (want->no_new_privs == not_checked)
		append_item(parts, sizeof parts, "no_new_privs (%s)", no_new_privs_now() == 1 ?
		    "set before the check began" : "refused");
	if (want->seccomp_mode == not_checked)
		append_item(parts, sizeof parts, "the seccomp filter (seccomp refused)");
	if (start == not_checked && cpu == not_checked && want->nice == not_checked &&
	    want->no_randomize == not_checked && want->no_new_privs == not_checked &&
	    want->seccomp_mode == not_checked)
		does_not_apply("every part is refused: %s", parts);
	out[0] = '\0';
	if (parts[0] != '\0')
		snprintf(out, size, "not checked: %s", parts);
}

void run_identity_verifier(int, char *argv[])
{
	// Parse first, probe second: nothing between the probes and the
	// comparison may run in another thread's name.
	int32_t main_tid = whole_tid_argument(argv, 1);
	int32_t former_tid = whole_tid_argument(argv, 2);
	// The exec'ing thread was another thread of the process, and no
	// thread has an ID of 0 or below: anything else names no exec from
	// another thread to check, and would pass whatever it names.
	if (former_tid <= 0 || former_tid == main_tid)
		could_not_run("former thread ID %d must be above 0 and differ from "
		    "the main thread's %d: %s", former_tid, main_tid, nothing_to_check);
	auto round = static_cast<enum identity_round>(number_argument(argv, 3,
	    round_main_sets, round_exec_sets, false));
	long long start = number_argument(argv, 4, 0, INT64_MAX, true);
	long long cpu = number_argument(argv, 5, 0, INT64_MAX, true);
	struct thread_attributes want;
	want.nice = static_cast<long>(number_argument(argv, 6, -20, 19, true));
	want.no_randomize = static_cast<long>(number_argument(argv, 7, 0, 1, true));
	want.no_new_privs = static_cast<long>(number_argument(argv, 8, 0, 1, true));
	want.seccomp_mode = static_cast<long>(number_argument(argv, 9, 0, 2, true));
	want.filtered = static_cast<long>(number_argument(argv, 10, 0, 1, true));
	// Both or neither: the filter is not checked where seccomp is refused.
	if ((want.seccomp_mode == not_checked) != (want.filtered == not_checked))
		could_not_run("SECCOMP-MODE \"%s\" and FILTERED \"%s\" must both be - or "
		    "neither: %s", argv[9], argv[10], nothing_to_check);

	refuse_after_late_report();
	int32_t tid, pid;
	probe_ids(&tid, &pid);
	struct verdict_ids ids = { .pid = pid, .main = main_tid, .thread = former_tid,
		.tid = tid };
	// The IDs first, in the declared form: an image that is not the
	// process's main thread has nothing of the exec'ing thread to compare.
	if (ids.tid != main_tid || ids.pid != main_tid)
		fail_as_declared(&ids, nullptr);

	struct thread_attributes got;
	read_attributes(&got, &want);
	long long cpu_now = cpu == not_checked ? not_checked : process_cpu_time();
	long long start_now = start == not_checked ? not_checked :
	    start_time_of(start_of_process);

	if (start_now != start)
		append_item(differences, sizeof differences, "start time %lld clock ticks "
		    "(expected %lld, the process's before the exec)", start_now, start);
	if (cpu_now < cpu)
		append_item(differences, sizeof differences, "CPU time %lld ns (expected "
		    "at least %lld, the process's just before the exec)", cpu_now, cpu);
	compare_attributes(&got, &want);

	if (differences[0] != '\0')
		fail("exec from thread %d: %s", former_tid, differences);

	if (round == round_main_sets) {
		// Room for the ten arguments and the null that ends them.
		static char *args[12];
		args[0] = argv[0];
		long nice_start = want.nice == not_checked ? 0 :
		    want.nice - exec_thread_nice[round_main_sets];
		run_identity_round(round_exec_sets, args, argv[0], main_tid, nice_start, &want);
	}
	char unchecked[320];
	list_unchecked(unchecked, sizeof unchecked, start, cpu, &want);
	pass_noting(&ids, unchecked);
}
