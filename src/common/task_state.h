#ifndef EXEC_CHECK_TASK_STATE_H
#define EXEC_CHECK_TASK_STATE_H

#include <stdint.h>

// The state letter ('S' asleep, 'R' running, 'Z' a zombie...) that the
// /proc stat entry open at fd gives its thread, or 0 once the thread is
// gone. Read from a thread's own task entry, never /proc/self/stat, which
// qemu-user writes itself.
char task_state(int fd);

// The same for thread proc_tid of this process, as the mounted /proc
// numbers it; 0 where /proc has no such thread.
char task_state_of(int32_t proc_tid);

// The caller's thread ID in the numbering of the mounted /proc, which is
// not its own where /proc belongs to another PID namespace, and its process
// ID there where proc_pid is not null; 0 where no /proc is mounted.
int32_t proc_thread_ids(int32_t *proc_pid);

#endif
