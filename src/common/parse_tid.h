#ifndef EXEC_CHECK_PARSE_TID_H
#define EXEC_CHECK_PARSE_TID_H

#include <stdint.h>

// A thread ID handed over as text from the launcher's image, read as strtol
// reads it in base 10 and narrowed to 32 bits by saturating.
int32_t parse_tid(const char *text);

// The largest thread ID a whole argument may name: the widest a thread ID
// is.
inline constexpr int32_t whole_tid_max = INT32_MAX;

// For the verifiers that take their IDs strictly: whether text is a whole
// decimal number from 0 to whole_tid_max, digits alone (no blank, sign or
// trailing text, which the launcher never writes), and if so its value.
bool parse_whole_tid(const char *text, int32_t *value);

// argv[at] read by parse_whole_tid, or the report that there is nothing to
// check: the argument named as the running check's usage line names it,
// and the text given.
int32_t whole_tid_argument(char *const argv[], int at);


#endif
