// Fatal-signal reports and the process-wide signal set-up, made first at start-up.
//
// SIGINT, SIGSEGV, SIGABRT, SIGFPE and SIGILL get a handler that writes the
// complete report lines still buffered for standard output, then the
// traceback and the signal's line to standard error in one write, restores
// the default action and raises the signal again, so the process ends by it.
// SIGTERM and SIGHUP (unless the program was started with them ignored) get
// the same handler without a report: the buffered lines go out, and the
// process ends by the signal as it would have. The handler runs on an
// alternate stack, so a stack overflow is reported too, and it formats into
// a static buffer: nothing in it allocates. SIGPIPE is ignored, so writing to
// a peer that has gone fails with EPIPE instead of killing us.
#pragma once

namespace scrap {

void installSignalHandlers();

// The report line for one of the handled signals, or null.
const char* signalReportLine(int signal);

// A hold that spans calls (a line written in pieces): each holdSignals is
// ended by one releaseSignals.
void holdSignals() noexcept;
void releaseSignals();

// While a hold lives, SIGINT, SIGTERM and SIGHUP wait: the handler notes the
// first one and returns, so a write it interrupts returns what it wrote
// instead of the process ending with part of a line out; the end of the
// outermost hold then handles that signal as the handler would have. A second
// signal while one waits is handled at once. Holds nest.
class SignalHold {
 public:
  SignalHold() noexcept { holdSignals(); }
  ~SignalHold() { releaseSignals(); }
  SignalHold(const SignalHold&) = delete;
  SignalHold& operator=(const SignalHold&) = delete;
};

}  // namespace scrap
