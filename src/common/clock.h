// Time, as the checks wait on it: for a thread to get where it must be, or
// for an exec that is slow without being broken.
#ifndef EXEC_CHECK_CLOCK_H
#define EXEC_CHECK_CLOCK_H

#include <time.h>

// Sleeps for seconds in select, which every platform under test has.
void nap(time_t seconds);

// Milliseconds since since, on the monotonic clock.
long elapsed_ms(const struct timespec &since);

// Whether a wait begun at since that has polled polls times may give up:
// after two seconds, well inside a sleeper's five, so that a thread that
// never gets where it must be is reported before the others wake; and only
// after 200 polls as well, so that a machine too starved to run the waiting
// thread does not make the wait give up for it.
bool wait_is_over(int polls, const struct timespec &since);

// Between two polls of a wait begun at since: the awaited thread is usually
// microseconds away, so give way to it (on a machine of one processor too)
// rather than sleep a timer's worth, and back off to a millisecond only
// after the first 5 ms.
void give_way(const struct timespec &since);

// The kernel's futex operations, as its headers number them; not every C
// library's build has those headers (musl-gcc has none).
inline constexpr int futex_wait = 0, futex_wake_op = 5, futex_private_flag = 128;

// Between two polls of a wait for a word that the awaited thread changes
// and wakes (add_and_wake): returns once *word no longer reads seen,
// or after a millisecond, as give_way's back-off would, so that a wait
// that also looks for something no wake announces (a thread that died on
// its way) still looks again. A private futex: the waiter sleeps rather
// than spin while the other thread gets there. Where the word already
// differs, it yields once: the awaited thread is then between its wake
// and the mark the caller looks for, microseconds away.
void await_change(int *word, int seen);

// Adds one to *word and wakes the thread in await_change on it (one thread
// waits on each such word), both done by the kernel in one call
// (FUTEX_WAKE_OP), so that no thread of the program ever reads or writes
// the word itself: race detectors (helgrind, drd) then see no race on it.
// The caller adds before it makes the mark that the waiter counts (under
// a lock), so that the word is never below the count of marks, and equal
// to it only while no thread is between the two: a waiter that passes the
// count it read as seen sleeps only then, and no wake is lost.
void add_and_wake(int *word);

#endif
