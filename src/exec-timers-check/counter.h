// The other process of exec-timers-check: a child of the launcher that
// holds a timer on the launcher's CPU-time clock, which every image of the
// process may ask how often it has expired.
#ifndef EXEC_TIMERS_COUNTER_H
#define EXEC_TIMERS_COUNTER_H

#include <stdint.h>
#include <sys/types.h>

// The counting timer's period, in the launcher's CPU time, and how many
// expiries it must add while an image spends CPU for that image to have
// seen it count.
inline constexpr long counter_period_us = 1000;
inline constexpr int64_t counted_expiries = 3;

struct counter {
	pid_t pid;
	int fd;  // a stream socket to it, kept open across the exec
};

// Forks the counting process for the CPU clock of process target (the
// caller's). It reports a set-up call that failed itself and ends with the
// status the check would have (4 where the platform has no timer on
// another process's CPU clock), which the caller's next ask_count hands on.
struct counter start_counter(int32_t target);

// The expiries the counter's timer has had so far. A counter that ended
// ends the caller with its status (its report is out already); one that
// does not answer in time, or answers something else, is a check that
// could not run.
int64_t ask_count(const struct counter *c);

// Has the counter take what has expired and arm its timer anew, to expire
// first after 4 of its periods of the caller's CPU time: for the last
// thing before the exec, which spends far less, so that the timer is armed
// on the process's clock, not waiting for its signal to be taken, when the
// exec runs.
void rearm_counter(const struct counter *c);

// Spends the caller's CPU time until the counter's count has grown by
// counted_expiries since from, asking it between turns, or until a wait
// for it is over. Returns the last count, and the CPU time spent in
// *spent_ms.
int64_t spend_until_counted(const struct counter *c, int64_t from, long *spent_ms);

// Closes the socket, which ends the counter, and reaps it, within a
// wait's bound. One that ends otherwise than with status 0, or not in
// time, leaves a check that could not run.
void end_counter(const struct counter *c);

#endif
