// The timers' signals as both images look at them: blocked, and so only
// ever pending.
#ifndef EXEC_TIMERS_PENDING_H
#define EXEC_TIMERS_PENDING_H

// Whether signal is pending for the calling thread or its process.
bool is_pending(int signal);

// Takes signal off the pending set, where it is, without running anything.
void take_pending(int signal);

#endif
