// What the launcher and the verifier share: the start time and CPU time of
// the process, and the calling thread's own attributes, read and set, each
// through its system call.

#include "exec-identity-check/check.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/personality.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include "common/report.h"
#include "common/task_state.h"

// The filter's parts, spelled here as <linux/filter.h> and
// <linux/seccomp.h> spell them, so that no kernel header is needed (the
// musl builds have none).
struct filter_instruction {
	uint16_t code;
	uint8_t jump_true, jump_false;
	uint32_t value;
};
struct filter_program {
	unsigned short length;
	const struct filter_instruction *instructions;
};
enum : uint16_t {
	load_word_at = 0x20,     // BPF_LD | BPF_W | BPF_ABS
	jump_if_equal = 0x15,    // BPF_JMP | BPF_JEQ | BPF_K
	return_value = 0x06,     // BPF_RET | BPF_K
};
enum : uint32_t {
	set_mode_filter = 1,           // SECCOMP_SET_MODE_FILTER
	return_errno = 0x00050000u,    // SECCOMP_RET_ERRNO
	return_allow = 0x7fff0000u,    // SECCOMP_RET_ALLOW
};
// What the check's filter answers ioprio_get with: an error that call never
// gives of itself, so that no platform can answer it by chance. ioprio_get
// is a call that nothing the check runs (nor a C library, sanitizer, tracer
// or emulator on its behalf) makes, and that changes nothing.
static const int filter_errno = ENOTRECOVERABLE;

// The system call number comes first in struct seccomp_data (offset 0).
// Its architecture is not looked at: the filter only turns one harmless
// call into an error, and whichever table another number belongs to, it
// cannot stop anything the check needs.
static const struct filter_instruction filter[] = {
	{ load_word_at, 0, 0, 0 },
	{ jump_if_equal, 0, 1, static_cast<uint32_t>(SYS_ioprio_get) },
	{ return_value, 0, 0, return_errno | static_cast<uint32_t>(filter_errno) },
	{ return_value, 0, 0, return_allow },
};

// Whether error says the platform has no such call at all, which leaves
// that part of the check not checked rather than failed.
static bool refused_altogether(int error)
{
	return error == ENOSYS || error == EINVAL;
}

long long start_time_of(enum start_of whose)
{
	int32_t proc_pid = 0, proc_tid = proc_thread_ids(&proc_pid);
	int dir = proc_directory();
	char path[64], text[1024];

	if (dir < 0 || proc_tid <= 0)
		return -1;
	// The process's stat entry gives the main thread's start time; a
	// thread's its own.
	if (whose == start_of_process)
		snprintf(path, sizeof path, "%d/stat", proc_pid);
	else
		snprintf(path, sizeof path, "%d/task/%d/stat", proc_pid, proc_tid);
	int fd = openat(dir, path, O_RDONLY | O_CLOEXEC);
	if (fd < 0)
		die("open /proc stat entry");
	ssize_t length = read(fd, text, sizeof text - 1);
	if (length < 0)
		die("read /proc stat entry");
	close(fd);
	text[length] = '\0';
	// The command name (field 2) may hold blanks and parentheses: the
	// fields are counted from the last ')', which ends it, and field 3
	// follows it.
	const char *at = strrchr(text, ')');
	for (int field = 2; at != nullptr && field < 22; field++)
		at = strchr(at + 1, ' ');
	char *end;
	long long ticks = at != nullptr ? strtoll(at + 1, &end, 10) : -1;
	if (at == nullptr || end == at + 1 || ticks < 0)
		could_not_run("/proc/%s has no start time in field 22: %s", path,
		    nothing_was_checked);
	return ticks;
}

long long process_cpu_time()
{
	struct timespec now;

	if (clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now) != 0)
		die("clock_gettime CLOCK_PROCESS_CPUTIME_ID");
	return now.tv_sec * 1000000000LL + now.tv_nsec;
}

void burn_cpu()
{
	struct timespec now;

	do {
		if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now) != 0)
			die("clock_gettime CLOCK_THREAD_CPUTIME_ID");
	} while (now.tv_sec * 1000000000LL + now.tv_nsec < burn_ns);
}

// The calling thread's nice value: getpriority of its own thread ID, which
// Linux takes as that thread alone.
static long own_nice()
{
	errno = 0;
	int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)));
	if (nice == -1 && errno != 0)
		die("getpriority");
	return nice;
}

// Whether the check's filter answers for the calling thread.
static long filtered()
{
	errno = 0;
	long result = syscall(SYS_ioprio_get, 1 /* IOPRIO_WHO_PROCESS */, 0);
	return result == -1 && errno == filter_errno;
}

void read_attributes(struct thread_attributes *out, const struct thread_attributes *skip)
{
	*out = *skip;
	if (skip->nice != not_checked)
		out->nice = own_nice();
	if (skip->no_randomize != not_checked) {
		int persona = personality(0xffffffff);
		if (persona == -1)
			die("personality");
		out->no_randomize = (persona & ADDR_NO_RANDOMIZE) != 0;
	}
	if (skip->no_new_privs != not_checked) {
		out->no_new_privs = no_new_privs_now();
	}
	if (skip->seccomp_mode != not_checked) {
		int mode = prctl(PR_GET_SECCOMP, 0, 0, 0, 0);
		if (mode < 0)
			die("prctl PR_GET_SECCOMP");
		out->seccomp_mode = mode;
		out->filtered = filtered();
	}
}

long starting_nice()
{
	long nice = own_nice();

	if (nice + exec_thread_nice[round_exec_sets] > 19)
		could_not_run("nice value %ld leaves no room to raise it by %d: %s",
		    nice, exec_thread_nice[round_exec_sets], nothing_was_checked);
	return nice;
}

int no_new_privs_now()
{
	int bit = prctl(PR_GET_NO_NEW_PRIVS, 0, 0, 0, 0);

	if (bit < 0)
		die("prctl PR_GET_NO_NEW_PRIVS");
	return bit;
}

void set_attributes(long nice, int set_privs, struct thread_attributes *refused)
{
	id_t self = static_cast<id_t>(syscall(SYS_gettid));

	if (refused->nice != not_checked &&
	    setpriority(PRIO_PROCESS, self, static_cast<int>(nice)) != 0) {
		if (!refused_altogether(errno))
			die("setpriority");
		refused->nice = not_checked;
	}
	if (refused->no_randomize != not_checked) {
		// gVisor refuses even the query, with EINVAL.
		int persona = personality(0xffffffff);
		if (persona != -1)
			persona = personality(static_cast<unsigned long>(set_privs ?
			    persona | ADDR_NO_RANDOMIZE : persona & ~ADDR_NO_RANDOMIZE));
		if (persona == -1) {
			if (!refused_altogether(errno))
				die("personality");
			refused->no_randomize = not_checked;
		}
	}
	if (!set_privs)
		return;
	if (refused->no_new_privs != not_checked || refused->seccomp_mode != not_checked) {
		if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) {
			if (!refused_altogether(errno))
				die("prctl PR_SET_NO_NEW_PRIVS");
			// Without the bit, no filter either (unless
			// privileged, which the check does not count on).
			refused->no_new_privs = refused->seccomp_mode = not_checked;
		}
	}
	if (refused->seccomp_mode != not_checked) {
		const struct filter_program program = {
			static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter,
		};
		// No SECCOMP_FILTER_FLAG_TSYNC: on this thread alone.
		if (syscall(SYS_seccomp, set_mode_filter, 0, &program) != 0) {
			if (!refused_altogether(errno))
				die("seccomp");
			refused->seccomp_mode = not_checked;
		}
	}
	if (refused->seccomp_mode == not_checked)
		refused->filtered = not_checked;
}
