// Fatal-signal reports and the process-wide signal set-up, made first at start-up.
//
// SIGINT, SIGSEGV, SIGABRT, SIGFPE and SIGILL get a handler that writes the
// traceback and the signal's line to standard error in one write, restores the
// default action and raises the signal again, so the process ends by it. The
// handler runs on an alternate stack, so a stack overflow is reported too, and
// it formats into a static buffer: nothing in it allocates. SIGPIPE is ignored,
// so writing to a peer that has gone fails with EPIPE instead of killing us.
#pragma once

namespace scrap {

void installSignalHandlers();

// The report line for one of the handled signals, or null.
const char* signalReportLine(int signal);

}  // namespace scrap
