#ifndef VORLEN_HISTORY_FAULTS_H_
#define VORLEN_HISTORY_FAULTS_H_

// Hooks for the fault tests of the history: a program built for the tests
// (never the installed one) sets them to kill the run at a chosen point or
// to wait less for another run.

namespace vorlen::history_faults {

// Called, when set, at the named points of a recording run: "day" after
// the changes of a day are written into the run's transaction, "commit"
// just before the transaction is committed, "committed" just after.
extern void (*at_point)(const char* point);

// How long a run waits for another run that holds the history.
extern int busy_timeout_ms;

}  // namespace vorlen::history_faults

#endif  // VORLEN_HISTORY_FAULTS_H_
