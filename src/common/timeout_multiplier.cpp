/*
 * Takes a stretch factor from the environment, read afresh on each call, and applies it to
 * millisecond bounds.
 */
#include "common/timeout_multiplier.h"

#include <errno.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "common/report.h"

double timeout_multiplier()
{
	static const char *const names[] = { "EXEC_CHECKS_TIMEOUT_MUL", "LTP_TIMEOUT_MUL" };

	for (const char *name : names) {
		const char *text = getenv(name);
		if (text == nullptr || *text == '\0')
			continue;
		char *end;
		// No successful call clears errno, so an earlier error left in it would refuse a good
		// number.
		errno = 0;
		double value = strtod(text, &end);
		// Only plain decimals: strtod also takes hexadecimal, "inf"
		// and "nan".
		bool plain = strspn(text, "0123456789.") == strlen(text);
		if (!plain || end == text || *end != '\0' || errno != 0 ||
		    !isfinite(value) || value <= 0 || value > 1e6) {
			could_not_run("%s needs a positive number up to 1000000, "
			    "not \"%s\": %s", name, text, nothing_was_checked);
		}
		return value;
	}
	return 1;
}

long scaled_bound_ms(long bound_ms)
{
	double multiplier = timeout_multiplier();

	if (multiplier < 1)
		return bound_ms;
	// The cast truncates, so 0.5 is added to round: 5 ms times 1.5 is 7.5, giving 8.
	return static_cast<long>(bound_ms * multiplier + 0.5);
}
