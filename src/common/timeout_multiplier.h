// The multiplier for slow platforms, as the runner reads it, for a check
// whose own bound must stretch with it.
#ifndef EXEC_CHECK_TIMEOUT_MULTIPLIER_H
#define EXEC_CHECK_TIMEOUT_MULTIPLIER_H

// EXEC_CHECKS_TIMEOUT_MUL, else LTP_TIMEOUT_MUL (an empty one is unset), a
// plain positive decimal up to 1000000; 1 with neither. One that is set to
// anything else ends the check as could not run, naming it: a bound
// stretched by a number nobody meant is no bound.
double timeout_multiplier();

// bound_ms stretched by timeout_multiplier(), never less than bound_ms.
long scaled_bound_ms(long bound_ms);

#endif
