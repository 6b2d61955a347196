// The new image's own look for threads of the old one: the launcher hands
// over, just before its exec, the IDs that /proc/self/task lists then, and
// the new image, before any verdict of its own, says FAIL if any of them is
// still listed there. A worker that an exec leaves behind is so caught at
// once, wherever /proc is mounted, and not only if its own bound still
// works after an exec that took away what bounded it.
#ifndef EXEC_CHECK_OLD_THREADS_H
#define EXEC_CHECK_OLD_THREADS_H

// The variable that carries them: "PID:TID,TID,...", every number as /proc
// writes it, PID the process's own (which its exec keeps), so that a value
// exported by hand or inherited from another run names some other process
// and is ignored.
inline constexpr char old_threads_variable[] = "EXEC_CHECKS_OLD_THREADS";

// The new image's FAIL line: "FAIL: the exec of Parent PID P left threads
// of the old image in /proc/self/task: T, U".
inline constexpr char left_threads_exec[] = "FAIL: the exec of Parent PID ";
inline constexpr char left_threads_list[] = " left threads of the old image in /proc/self/task: ";

// How long the new image waits for threads of the old image that are still
// listed to go, in milliseconds: a platform may unhash an ended thread a
// little after the exec completes. A clean exec lists none, and waits not
// at all.
inline constexpr long old_threads_wait_ms = 500;

// For the thread about to exec, once every thread of the old image has
// started: the threads that /proc/self/task lists, handed over in
// old_threads_variable. Where /proc is not mounted nothing is handed over,
// and a value inherited from elsewhere is removed all the same.
void hand_over_threads();

// For the new image, before its verdict: takes old_threads_variable out of
// the environment, so that nothing it starts inherits it, and, where it
// names this process, ends with the FAIL line above (status 1) if a
// thread it names other than the caller is still in /proc/self/task
// old_threads_wait_ms later. Returns where it names no other process's
// threads, or none is left.
void refuse_old_threads();

#endif
