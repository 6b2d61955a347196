// The claim: which one thread speaks for the process, the thread about to
// exec or the one thread that reports, and the note that a report leaves
// for an exec that completes after all.
#ifndef EXEC_CHECK_CLAIM_H
#define EXEC_CHECK_CLAIM_H

#include <signal.h>
#include <stdint.h>

// Blocked in every thread and so in the new image, which inherits the
// exec'ing thread's mask and the process's pending signals. A sleeper that
// reports after the exec began raises it first: if the exec still completes,
// the new image finds it pending and does not pass. Not a signal that any
// check sets up for its own ends.
inline constexpr int report_signal = SIGVTALRM;

// Blocked by a launcher whose racers exec at the same moment, before it
// starts them, and so in the new image: a racer whose exec returns raises it
// for the whole process as its very first act, so that the image that runs
// finds it pending even where the other racer's exec ends the one whose exec
// returned before it can say anything. Not a signal that any check sets up
// for its own ends.
inline constexpr int returned_exec_signal = SIGXFSZ;

// In the new image of a racing exec: whether a racer's exec returned in the
// old image (its note, returned_exec_signal, is pending).
bool racer_exec_returned();

// Blocks signal in the calling thread, and so in the threads it starts
// from then on and in an image it execs.
void block_signal(int signal);

// Called by the launcher's main thread before it starts any thread: blocks,
// in every thread to come and in the new image, the signal by which a
// sleeper that reports leaves a note for an exec that completes after all.
void block_report_signal();

// For a thread that had to be asleep at the exec, once it is awake: call is
// null for a sleeper, else what the thread was in (a system call, or "a
// loop") and error what that call returned (0 for none). Reports that
// nothing was checked if no exec has begun, or, if one has and the thread
// is still there a second later, that it outlived the exec; or waits for
// whoever reports to end the process.
[[noreturn]] void report_returned(const char *call, int error);

// For a sleeper found ended before the exec: the situation under test never
// came about. Ends the process with status 1, or waits for whoever reports.
[[noreturn]] void report_missing();

// Takes the process's one verdict for an exec by a thread of process pid,
// just before the exec. If a sleeper has already taken it to report, the
// exec must not happen: the caller then waits for that report to end the
// process.
void claim_exec(int32_t pid);

// claim_exec for a check whose racers, two threads, exec at the same moment:
// the first to claim takes the verdict for the exec, and the second is let
// through as well rather than made to wait, since neither may wait for the
// other; either is still refused once a sleeper has taken it to report.
// racer is the caller's own thread ID and rival the other racer's, for the
// report of an exec that returns (see report_failed_exec).
void claim_racing_exec(int32_t pid, int32_t racer, int32_t rival);

// Takes the process's one verdict for a report made before any exec, by a
// thread that found the guarantee broken on its way there. If a sleeper
// has already taken it to report, the caller waits for that report to end
// the process instead.
void claim_report();

// Reports an exec that returned result, as perror(call) and then hint (if
// not null) on a line of its own, and ends the process with status 1;
// unless a sleeper is already reporting, which ends it instead. An exec
// returns only when it fails, with -1: one that returns anything else (0,
// say) is a broken exec whatever errno holds, a FAIL in every check. After
// claim_racing_exec, an exec that returns while its rival's may still
// complete first leaves the note a late sleeper leaves, and one that returns
// for any cause but the file's own is a FAIL: the rival's exec should have
// ended the caller.
[[noreturn]] void report_failed_exec(const char *call, long result, const char *hint);

// In the new image: ends the process with status 1 if a sleeping thread of
// the old image reported before the exec completed, since its report may
// already be out and the run then says two things.
void refuse_after_late_report();

#endif
