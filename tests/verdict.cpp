#include "verdict.h"

// Built once for each program; EXEC_CHECK_NONLEADER selects the companion's.
std::string ok_verdict_pattern(const std::string &pid)
{
#ifdef EXEC_CHECK_NONLEADER
	return "OK: exec from thread [0-9]+ runs as Parent PID " + pid;
#else
	return "OK: Parent PID " + pid + " == Parent PID " + pid;
#endif
}
