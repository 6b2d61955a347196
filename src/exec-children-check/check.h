// exec-children-check's roles, what its children report, and its
// declaration (check.cpp).
#ifndef EXEC_CHILDREN_CHECK_H
#define EXEC_CHILDREN_CHECK_H

#include <signal.h>
#include <stdint.h>
#include <time.h>

#include "common/check.h"

extern const struct check_declaration exec_children_check;

// The launcher's children, in the order they are started: worker 0, the
// thread the exec kills, starts the first two, worker 1, the thread that
// makes the exec, the other two. The second of each pair has asked for a
// death signal (PR_SET_PDEATHSIG), which goes with the thread that started
// it, not with the process.
enum child_kind {
	killed_child,
	killed_signalled_child,
	own_child,
	own_signalled_child,
	child_count
};

// The death signals the two that ask for one ask for: not the same, so
// that a signal one of them gets names whose it was; neither a signal the
// checks keep for their own ends (claim.h).
inline constexpr int killed_death_signal = SIGUSR1;
inline constexpr int own_death_signal = SIGUSR2;

// The status each child ends with, base plus its kind: the new image's
// waitpid must give that child's own.
inline constexpr int child_status_base = 20;

// What a child sends, one message each time, on the socket the process
// keeps across the exec: once it is ready (before the exec), and once the
// new image has let it go (after it).
struct child_report {
	int32_t kind;
	int32_t stage;         // 0 ready, 1 let go
	int32_t pid;           // its getpid
	int32_t parent;        // its getppid then
	int32_t death_signal;  // PR_GET_PDEATHSIG then
	int32_t signals;       // how many of its death signal it has had
	int32_t error;         // errno of the call that failed, else 0
	char call[20];         // that call's name
};

// The death signal kind asks for, or 0.
int death_signal_of(int kind);
// How the FAIL lines and reports name a child of that kind.
const char *child_named(int kind);

// Waits for one message on sock, the process's end, in a wait begun at
// start that has polled *polls times (wait_is_over bounds it): a child's
// report of that stage, from a kind not yet seen, into *report. 1 for one,
// 0 once the wait is over, -1 at the end of the socket (no child is left).
// A message that is no such report is the report that the check could
// not run, and a child's failed call ends the process naming it, both as a
// thread's report before the exec ends it (claim_report).
int await_report(int sock, int stage, const bool seen[], const struct timespec &start,
    int *polls, struct child_report *report);

// The child of that kind, started by fork in a thread of the launcher: it
// keeps only its end of the socket pair (children), closes the process's
// (kept), reports ready and waits to be let go, as above.
[[noreturn]] void run_child(int kind, int children, int kept);

// Starts worker 0, which starts its two children and sleeps, and worker 1,
// which starts its own two, proves all four alive and waiting and the
// main thread and worker 0 asleep, and re-executes the running program with
// the main thread's ID, its own, the socket and the four children's IDs,
// in the order they started.
[[noreturn]] void run_children_launcher(char *argv[]);

// The new image: its IDs as exec-nonleader-check's are, then each child's
// parent, signal and status after the exec.
[[noreturn]] void run_children_verifier(int argc, char *argv[]);

#endif
