// exec-timers-check's roles, its declaration (check.cpp) and what its two
// images agree on.
#ifndef EXEC_TIMERS_CHECK_H
#define EXEC_TIMERS_CHECK_H

#include <signal.h>
#include <stdint.h>
#include <sys/types.h>

#include "common/check.h"

extern const struct check_declaration exec_timers_check;

// The signal of the process's POSIX timer, which the exec must delete and
// whose pending signal it must drop, and that of its real-time interval
// timer, which the exec must keep. Both are blocked in every thread and so
// in the new image, which looks at them as pending signals: neither is the
// report signal (SIGVTALRM), and an exec that lost the mask would end the
// new image by one before any code of it ran, never a pass.
inline constexpr int old_timer_signal = SIGUSR1;
inline constexpr int interval_signal = SIGALRM;
// Both timers' period, and how many of them the new image waits with the
// old timer's signal never pending.
inline constexpr long timer_period_ms = 10;
inline constexpr int quiet_periods = 5;
// The interval timer's first expiry once worker 1 arms it anew just before
// its exec: an interval timer that has fired waits, disarmed, until its
// signal is taken, so that it must be running, not waiting, at the exec
// for the new image to see whether the exec stopped it.
inline constexpr long interval_rearm_ms = 20;

// Starts the main thread's timers and the process that counts the expiries
// of its own timer on this process's CPU clock, proves each of them fires,
// then has worker 1 re-execute the running program, while the main thread
// and worker 0 sleep, with the main thread's ID, its own, the old timer's
// ID, the counting process's ID and the descriptor that speaks to it.
[[noreturn]] void run_timers_launcher(char *argv[]);

// Checks, in the re-executed image, the IDs (argv[1] the main thread's,
// argv[2] the exec'ing thread's former one), that the old timer (argv[3])
// is gone and its signal with it, that the interval timer still fires, and
// that the timer of the counting process (argv[4], spoken to through
// descriptor argv[5]) counts while this image spends CPU; reaps the
// counting process and ends the process with the verdict.
[[noreturn]] void run_timers_verifier(int argc, char *argv[]);

#endif
