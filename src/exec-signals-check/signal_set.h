// A signal set as the launcher hands it to the new image: hexadecimal text,
// bit n-1 standing for signal n, the way /proc/PID/status shows SigBlk.
#ifndef EXEC_SIGNALS_CHECK_SIGNAL_SET_H
#define EXEC_SIGNALS_CHECK_SIGNAL_SET_H

#include <signal.h>
#include <stddef.h>

// Room for "0x" and one digit for every four signals of the largest set
// any Linux processor has (128 on MIPS), and the terminating null.
enum { signal_set_text_size = 2 + 128 / 4 + 1 };

// set as "0x..." with no leading zeros ("0x0" for the empty set), over
// signals 1 to SIGRTMAX.
void format_signal_set(const sigset_t *set, char text[signal_set_text_size]);

// Reads text as format_signal_set writes it (the "0x" optional, leading
// zeros allowed) into set; false if it is anything else or names a signal
// above SIGRTMAX.
bool parse_signal_set(const char *text, sigset_t *set);

// Whether a and b hold the same signals of 1 to SIGRTMAX, leaving out
// except (the project's own report signal, which a sleeper that reports
// late adds to the pending set on its way out).
bool same_signal_sets(const sigset_t *a, const sigset_t *b, int except);

#endif
