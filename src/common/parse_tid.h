#ifndef EXEC_CHECK_PARSE_TID_H
#define EXEC_CHECK_PARSE_TID_H

#include <stdint.h>

// A thread ID handed over as text from the launcher's image, read as strtol
// reads it in base 10 and narrowed to 32 bits by saturating.
int32_t parse_tid(const char *text);


#endif
