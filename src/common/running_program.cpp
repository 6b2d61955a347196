// Which file is running: argv[0] is only what the caller chose to put there,
// a bare name found through PATH, another program's name or "" for an
// empty vector. execv on it would fail or, worse, run something else whose
// status 0 reads as a pass. The kernel records the path it actually
// executed in the auxiliary vector, which needs no /proc.

#include "running_program.h"

#include <sys/auxv.h>

const char *running_program(const char *argv0)
{
	const char *path = reinterpret_cast<const char *>(getauxval(AT_EXECFN));

	return path != nullptr && *path != '\0' ? path : argv0;
}
