#ifndef EXEC_CHECK_TASK_STATE_H
#define EXEC_CHECK_TASK_STATE_H

#include <stdint.h>

// The mounted /proc, as a directory descriptor opened once and kept: opened
// without following a symbolic link, and held to be a procfs by fstatfs of
// that descriptor (of the directory, not of a file in it: gVisor answers
// fstatfs of its /proc files with ENOSYS). -1 where none is mounted, which
// is no /proc at all or an empty directory in its place. A /proc that is no
// procfs yet holds a procfs's entries is a tree made to look like one, and
// nothing read from it could be believed: the check could not run (status
// 1). A descriptor refused by a limit (EMFILE, ENFILE, ENOMEM) is a failed
// set-up call, never taken for a missing /proc.
int proc_directory();

// The calling thread as the kernel's /proc shows it: its thread and process
// IDs in its own PID namespace, which gettid and getpid must give, and in
// the numbering of the mounted /proc, which names its entries there (not
// the same where /proc was mounted for another PID namespace).
struct thread_ids {
	int32_t tid, pid;
	int32_t proc_tid, proc_pid;
	// What gave each pair, for a report that it disagrees with a probe.
	const char *tid_source, *pid_source;
};

// Fills ids from the last and the first fields of NSpid and NStgid in
// /proc/thread-self/status, or, where the status has no such lines (gVisor's
// has none), from the /proc/thread-self link, whose numbers are then taken
// as the thread's own; 1 then, 0 where no /proc is mounted (or it has no
// thread-self, as before Linux 3.17, or one that leads to another process,
// as under proot, which a note says). A read that fails (a limit's EMFILE,
// ENFILE, ENOMEM) ends the process naming the call, from any thread.
int kernel_thread_ids(struct thread_ids *ids);

// Holds tid and pid, as the caller's gettid and getpid gave them (0 for one
// not asked), against kernel_thread_ids: a probe that a tracer or an
// emulator made up is a FAIL naming both numbers and where each came from.
// Fills *ids where it is not null; returns what kernel_thread_ids returned.
int confirm_thread_ids(int32_t tid, int32_t pid, struct thread_ids *ids);

// The state letter ('S' asleep, 'R' running, 'Z' a zombie...) that the
// /proc stat entry open at fd gives its thread, or 0 once the thread is
// gone; the thread it names (its first field) in *named where that is not
// null. Read from a thread's own task entry, never /proc/self/stat, which
// qemu-user writes itself.
char task_state(int fd, int32_t *named);

// The same for thread proc_tid of this process, as the mounted /proc
// numbers it; 0 where /proc has no such thread.
char task_state_of(int32_t proc_tid);

// The caller's thread ID in the numbering of the mounted /proc, which is
// not its own where /proc belongs to another PID namespace, and its process
// ID there where proc_pid is not null; 0 where no /proc is mounted.
int32_t proc_thread_ids(int32_t *proc_pid);

// Whether error is one that a limit on descriptors or memory gives, which
// must end a check that would otherwise fall back to a weaker proof.
int is_limit_error(int error);

#endif
