// exec-identity-check's roles, its declaration (check.cpp), and what its
// launcher and verifier share (identity.cpp): the process's start time and
// CPU time, and the exec'ing thread's own attributes, read and set.
#ifndef EXEC_IDENTITY_CHECK_H
#define EXEC_IDENTITY_CHECK_H

#include <stdint.h>

#include "common/check.h"

extern const struct check_declaration exec_identity_check;

// The two rounds of the check, each one exec by a worker: in the first the
// main thread alone sets its attributes, in the second the exec'ing thread
// alone does. That order, because no_new_privs is never cleared once set:
// the round that wants the new image without it must come first.
enum identity_round { round_main_sets = 1, round_exec_sets = 2 };

// What the exec'ing thread finds of itself just before its exec, and what
// the new image must find of itself: the per-thread attributes that go with
// the thread that execs. not_checked where the platform refuses the call
// altogether (or, for no_new_privs, where the check's start found it set
// already, so that no thread could be without it).
inline constexpr long not_checked = -1;
struct thread_attributes {
	long nice;          // getpriority of the thread itself
	long no_randomize;  // 1 where its personality has ADDR_NO_RANDOMIZE
	long no_new_privs;  // prctl(PR_GET_NO_NEW_PRIVS)
	long seccomp_mode;  // prctl(PR_GET_SECCOMP)
	long filtered;      // 1 where the check's own filter answers for it
};

// How far above the nice value at the start each thread raises its own:
// the main thread in the first round, the exec'ing thread in the first and
// in the second (a thread may raise its nice value but not lower it
// without privilege).
inline constexpr int main_thread_nice = 3;
inline constexpr int exec_thread_nice[3] = { 0, 5, 6 };

// How much CPU time the main thread spends in the first round before the
// exec'ing thread starts, in nanoseconds: more than a clock tick (10 ms at
// the USER_HZ of 100 that /proc counts in), so that the exec'ing thread's
// start time is later than the process's, and a clear amount for the new
// image to find in the process's CPU time.
inline constexpr long long burn_ns = 15 * 1000 * 1000;

// Whose start time start_time_of reads.
enum start_of { start_of_process, start_of_caller };

// The start time of the calling thread's process (the main thread's), or of
// the calling thread itself, in clock ticks since boot, as /proc gives it
// (field 22 of the stat entry); -1 where no /proc is mounted. Read through
// the mounted /proc by its own numbering, never through /proc/self/stat,
// which an emulator may write itself.
long long start_time_of(enum start_of whose);

// The process's CPU time in nanoseconds, the ended threads' included.
long long process_cpu_time();

// Spends burn_ns of the calling thread's CPU time.
void burn_cpu();

// The calling thread's attributes, each asked of the kernel by its system
// call; those given as not_checked in skip stay so.
void read_attributes(struct thread_attributes *out, const struct thread_attributes *skip);

// Sets the calling thread's nice value to nice (never below what it has),
// and sets (set_privs) or clears ADDR_NO_RANDOMIZE in its personality; with
// set_privs, also sets its no_new_privs bit and installs the check's filter
// on it alone. A part the platform refuses altogether is marked not_checked
// in *refused, and a part marked so already is left alone; any other
// failure ends the process naming the call.
void set_attributes(long nice, int set_privs, struct thread_attributes *refused);

// prctl(PR_GET_NO_NEW_PRIVS) of the calling thread.
int no_new_privs_now();

// The nice value the calling thread started at, held against the room the
// rounds need: the check could not run where it is too high to raise.
long starting_nice();

// One round, from its main thread: the first, from the launcher, or the
// second, from the first's new image. args is the new image's vector
// (argv[0] filled in, room for ten more and a null), main_tid the main
// thread's ID, nice_start the nice value the check began with, and refused
// the parts that a round before found refused (not_checked), which this
// one does not check either.
[[noreturn]] void run_identity_round(enum identity_round round, char *args[],
    const char *argv0, int32_t main_tid, long nice_start,
    const struct thread_attributes *refused);

// The launcher: the first round.
[[noreturn]] void run_identity_launcher(char *argv[]);

// The verifier: checks, in the re-executed image, what the exec kept and
// what it took from the exec'ing thread; after the first round, starts the
// second, and after the second, ends the process with the verdict.
[[noreturn]] void run_identity_verifier(int argc, char *argv[]);

#endif
